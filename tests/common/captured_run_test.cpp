// Running a program to its end with its outputs captured: what it printed and how it ended,
// and what becomes of it and of what it started when the run is cut short.
#include "common/captured_run.hpp"

#include "common/temporary_directory.hpp"
#include "process_state.hpp"

#include <gtest/gtest.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>

namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using common::CaptureOptions;
using common::RunFailure;
using corvane_test::process_ends;
using corvane_test::process_state;
using namespace std::chrono_literals;

common::TemporaryDirectory scratch() {
  auto dir = common::TemporaryDirectory::create(fs::temp_directory_path(), "captured-run-");
  if (!dir) throw std::runtime_error("no scratch directory");
  return std::move(*dir);
}

// The pids a command wrote into `file`, one a line; a line cut short by a kill is left out.
std::vector<pid_t> pids_in(const fs::path& file) {
  std::ifstream in(file);
  std::vector<pid_t> pids;
  for (std::string line; std::getline(in, line) && !in.eof();) pids.push_back(std::stoi(line));
  return pids;
}

TEST(CapturedRunTest, CapturesBothOutputsAndTheStatus) {
  const auto dir = scratch();
  const struct {
    std::string script;
    CaptureOptions options;
    std::string out, err;
    std::uint64_t out_dropped, err_dropped;
    int exit_code;
  } cases[] = {
      {"printf out; printf err >&2; exit 3", {}, "out", "err", 0, 0, 3},
      {"printf 123456; printf ab >&2", {.limit_per_stream = 4}, "1234", "ab", 2, 0, 0},
      {"readlink /proc/self/fd/0", {}, "/dev/null\n", "", 0, 0, 0},
      {"pwd", {.working_directory = dir.path().string()}, dir.path().string() + "\n", "", 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    const auto run = common::run_captured_blocking("sh", {"-c", c.script}, c.options);
    ASSERT_TRUE(run) << run.error().error;
    EXPECT_EQ(run->out.bytes, c.out);
    EXPECT_EQ(run->err.bytes, c.err);
    EXPECT_EQ(run->out.dropped, c.out_dropped);
    EXPECT_EQ(run->err.dropped, c.err_dropped);
    ASSERT_TRUE(WIFEXITED(run->wait_status));
    EXPECT_EQ(WEXITSTATUS(run->wait_status), c.exit_code);
  }
}

// A job the program leaves running holds its outputs: with a grace the run ends that long
// after the exit, and a run that ended normally leaves the job alone.
TEST(CapturedRunTest, AfterTheGraceTheRunEndsAndLeavesTheBackgroundJob) {
  const auto run = common::run_captured_blocking("sh", {"-c", "sleep 600 & echo $!"},
                                                 {.own_process_group = true, .after_exit_grace = 100ms});
  ASSERT_TRUE(run) << run.error().error;
  const pid_t job = std::stoi(run->out.bytes);
  EXPECT_NE(process_state(job).value_or('Z'), 'Z');
  ::kill(job, SIGKILL);
}

TEST(CapturedRunTest, AProgramThatCannotStartIsItsErrno) {
  const auto dir = scratch();
  const struct {
    std::string name;
    CaptureOptions options;
    int error;
  } cases[] = {
      {"no-such-program-anywhere", {}, ENOENT},
      {"sh", {.working_directory = (dir.path() / "missing").string()}, ENOENT},
      {"sh", {.working_directory = std::string("/\0tmp", 5)}, EINVAL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto run = common::run_captured_blocking(c.name, {"-c", "true"}, c.options);
    ASSERT_FALSE(run);
    EXPECT_EQ(run.error().kind, RunFailure::Kind::not_started);
    EXPECT_EQ(run.error().error, c.error);
  }
}

// A command that writes the pids of itself and of a background job into `file`, then waits.
std::string waiting_command(const fs::path& file) {
  return "sleep 600 & echo $! >> '" + file.string() + "'; echo $$ >> '" + file.string() + "'; exec sleep 600";
}

TEST(CapturedRunTest, ADeadlineEndsTheProgramAndWhatItStarted) {
  const auto dir = scratch();
  const auto pids = dir.path() / "pids";
  const auto run = common::run_captured_blocking(
      "sh", {"-c", waiting_command(pids)},
      {.own_process_group = true, .deadline = std::chrono::steady_clock::now() + 1s});
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error().kind, RunFailure::Kind::timed_out);
  for (const pid_t pid : pids_in(pids)) EXPECT_TRUE(process_ends(pid, true)) << pid;
}

// Cancels the run once the command has written both pids; whether it threw, and the pids.
std::pair<bool, std::vector<pid_t>> cancel_run(const fs::path& pids, CaptureOptions::Abandoned abandoned) {
  asio::io_context io;
  asio::cancellation_signal cancel;
  bool threw = false;
  asio::co_spawn(
      io,
      common::run_captured("sh", {"-c", waiting_command(pids)},
                           {.own_process_group = true, .abandoned = abandoned}),
      asio::bind_cancellation_slot(cancel.slot(), [&](std::exception_ptr error, auto) { threw = !!error; }));
  asio::steady_timer poll(io);
  std::function<void()> wait_for_pids = [&] {
    poll.expires_after(10ms);
    poll.async_wait([&](boost::system::error_code) {
      if (pids_in(pids).size() == 2)
        cancel.emit(asio::cancellation_type::terminal);
      else
        wait_for_pids();
    });
  };
  wait_for_pids();
  io.run();
  return {threw, pids_in(pids)};
}

TEST(CapturedRunTest, ACancelKillsTheProgramOrLeavesItRunning) {
  const auto dir = scratch();
  const auto [killed_threw, killed] = cancel_run(dir.path() / "killed", CaptureOptions::Abandoned::killed);
  EXPECT_TRUE(killed_threw) << "a cancelled run produces nothing";
  ASSERT_EQ(killed.size(), 2u);
  EXPECT_TRUE(process_ends(killed[0], true)) << "the background job survived";
  EXPECT_FALSE(process_state(killed[1])) << "the program was not killed and reaped";

  const auto [left_threw, left] = cancel_run(dir.path() / "left", CaptureOptions::Abandoned::left_running);
  EXPECT_TRUE(left_threw);
  ASSERT_EQ(left.size(), 2u);
  for (const pid_t pid : left) EXPECT_NE(process_state(pid).value_or('Z'), 'Z') << pid;
  ::kill(-left[1], SIGKILL);
  EXPECT_TRUE(process_ends(left[1])) << "the program left running is reaped once it ends";
}

}  // namespace
