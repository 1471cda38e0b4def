// Child processes on real programs: every child is reaped, a dropped one is killed unless
// detached, a start failure is its errno and runs nothing of ours, a child tied to this process
// outlives the thread that started it, and a stop gets through.
#include "common/child_process.hpp"

#include "common/unique_fd.hpp"
#include "process_state.hpp"
#include "scratch_directory.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

using common::ChildProcess;
using corvane_test::process_ends;
using corvane_test::process_state;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string read_line(int fd) {
  std::string line;
  char c;
  while (::read(fd, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

TEST(ChildProcessTest, AnExitedChildIsReapedWithNoOneWaitingForIt) {
  auto input = common::make_pipe();
  ASSERT_TRUE(input);
  pid_t pid;
  {
    auto cat = ChildProcess::start("/bin/cat", {}, {.stdin_fd = input->read.get()});
    ASSERT_TRUE(cat) << cat.error();
    pid = cat->pid();
    cat->detach();
  }  // the handle is gone; the child runs on
  ASSERT_NE(process_state(pid).value_or('Z'), 'Z');
  input->write.reset();  // cat reads the end of its input and exits
  EXPECT_TRUE(process_ends(pid)) << "left as " << process_state(pid).value_or('?');

  const auto exits = ChildProcess::start("/bin/sh", {"-c", "exit 3"}, {});
  ASSERT_TRUE(exits);
  ASSERT_TRUE(exits->wait_for(60s));
  EXPECT_TRUE(WIFEXITED(*exits->wait_status()));
  EXPECT_EQ(WEXITSTATUS(*exits->wait_status()), 3);
}

TEST(ChildProcessTest, AFailedStartIsItsErrno) {
  const corvane_test::ScratchDirectory scratch_directory("child-process-");
  const auto& scratch = scratch_directory.path();
  struct Case {
    std::string program;
    std::vector<std::string> args;
    int error;
  };
  for (const auto& [program, args, error] : std::vector<Case>{
           {(scratch / "missing").string(), {}, ENOENT},
           {scratch.string(), {}, EACCES},  // a directory
           {"/bin/echo", {std::string("a\0b", 3)}, EINVAL},
       }) {
    const auto started = ChildProcess::start(program, args, {});
    ASSERT_FALSE(started) << program;
    EXPECT_EQ(started.error(), error) << program;
  }
}

// PR_SET_PDEATHSIG fires when the thread that forked the child ends: a child tied to this
// process must not die with a short-lived thread that asked for it.
TEST(ChildProcessTest, AChildTiedToThisProcessOutlivesTheThreadThatStartedIt) {
  auto input = common::make_pipe();
  auto output = common::make_pipe();
  ASSERT_TRUE(input && output);
  std::optional<ChildProcess> cat;
  pid_t starter = 0;
  std::thread([&] {
    starter = static_cast<pid_t>(::syscall(SYS_gettid));
    auto started = ChildProcess::start(
        "/bin/cat", {},
        {.stdin_fd = input->read.get(), .stdout_fd = output->write.get(), .killed_with_this_process = true});
    if (started) cat.emplace(std::move(*started));
  }).join();
  ASSERT_TRUE(cat);
  output->write.reset();
  // The starting thread is fully gone once its task entry is: any death signal is sent by then.
  const auto task = fs::path("/proc/self/task") / std::to_string(starter);
  for (int i = 0; i < 3000 && fs::exists(task); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_FALSE(fs::exists(task));

  ASSERT_EQ(::write(input->write.get(), "still here\n", 11), 11);
  EXPECT_EQ(read_line(output->read.get()), "still here");
  input->write.reset();
  EXPECT_TRUE(cat->wait_for(60s));
}

TEST(ChildProcessTest, DroppingTheHandleKillsAndReapsTheChildAndItsGroup) {
  auto output = common::make_pipe();
  ASSERT_TRUE(output);
  pid_t child_pid, sleeper;
  {
    auto child = ChildProcess::start("/bin/sh", {"-c", "sleep 600 > /dev/null & echo $!; exec sleep 600"},
                                     {.stdout_fd = output->write.get(), .own_process_group = true});
    ASSERT_TRUE(child) << child.error();
    output->write.reset();
    sleeper = std::stoi(read_line(output->read.get()));
    child_pid = child->pid();
  }
  EXPECT_FALSE(process_state(child_pid)) << "left as " << process_state(child_pid).value_or('?');
  EXPECT_TRUE(process_ends(sleeper, true)) << "left as " << process_state(sleeper).value_or('?');
}

// A copy of this process that ran our exit handlers would write the marker (and flush our
// stdio buffers a second time): a failed exec must end the child without them.
std::filesystem::path exit_marker;
pid_t test_process;

TEST(ChildProcessTest, AFailedExecRunsNoExitHandlerOfOurs) {
  exit_marker = fs::temp_directory_path() / ("exit-marker-" + std::to_string(::getpid()));
  test_process = ::getpid();
  std::atexit([] {
    if (::getpid() != test_process) std::ofstream(exit_marker) << ::getpid();
  });
  for (const auto* program : {"/nonexistent/program", "/"}) {
    const auto started = ChildProcess::start(program, {}, {.killed_with_this_process = true});
    ASSERT_FALSE(started) << program;
  }
  EXPECT_FALSE(fs::exists(exit_marker));
}

TEST(ChildProcessTest, StopEndsAChildWhetherOrNotItHonoursSigterm) {
  struct Case {
    std::string script;
    int ended_by;
  };
  for (const auto& [script, ended_by] : std::vector<Case>{
           {"echo ready; exec cat", SIGTERM},
           {"trap '' TERM; echo ready; exec cat", SIGKILL},  // the ignored SIGTERM survives exec
       }) {
    auto input = common::make_pipe();  // held open, so cat waits for ever
    auto output = common::make_pipe();
    ASSERT_TRUE(input && output);
    const auto child = ChildProcess::start("/bin/sh", {"-c", script},
                                           {.stdin_fd = input->read.get(), .stdout_fd = output->write.get()});
    ASSERT_TRUE(child) << child.error();
    output->write.reset();
    ASSERT_EQ(read_line(output->read.get()), "ready");
    child->stop(200ms);
    ASSERT_TRUE(child->wait_for(60s)) << script;
    EXPECT_TRUE(WIFSIGNALED(*child->wait_status()));
    EXPECT_EQ(WTERMSIG(*child->wait_status()), ended_by) << script;
    EXPECT_FALSE(process_state(child->pid()));
  }
}

// What a group leader started goes with it, even when it outlives the leader's own exit.
TEST(ChildProcessTest, StoppingAGroupLeaderEndsWhatItStarted) {
  auto input = common::make_pipe();
  auto output = common::make_pipe();
  ASSERT_TRUE(input && output);
  const auto child = ChildProcess::start(
      "/bin/sh", {"-c", "sleep 600 > /dev/null & echo $!; exec cat"},
      {.stdin_fd = input->read.get(), .stdout_fd = output->write.get(), .own_process_group = true});
  ASSERT_TRUE(child) << child.error();
  output->write.reset();
  const pid_t sleeper = std::stoi(read_line(output->read.get()));
  child->stop(200ms);
  EXPECT_TRUE(child->wait_for(60s));
  EXPECT_TRUE(process_ends(sleeper, true)) << "left as " << process_state(sleeper).value_or('?');
}

}  // namespace
