/*
 * Starts a program with its standard output on a pipe and lets the test read it by line or to the
 * end. The public constructor makes the pipe; the private one keeps the read end and lends the
 * write end to the child. Both readers share pending_, which holds bytes already taken from the
 * pipe but not yet returned. run_program shows the full sequence: start, read everything, then
 * wait.
 */
#include "piped_process.hpp"

#include "eventually.hpp"

#include <common/search_path.hpp>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace corvane_test {
namespace {

// As exec does it: a name with a slash is a path, any other is looked up along PATH.
std::string program_path(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const auto path = common::find_on_search_path(name);
  if (!path) throw std::runtime_error("cannot run " + name + ": not found along PATH");
  return path->string();
}

// Environment entries are added by env(1) in front of the program, since the child runs in ours.
common::ChildProcess start(const std::vector<std::string>& argv, const PipedProcess::Options& options,
                           int stdout_fd) {
  if (argv.empty()) throw std::invalid_argument("no program to run");
  std::string program = program_path(argv.front());
  std::vector<std::string> args(argv.begin() + 1, argv.end());
  // The program goes in front first and the entries then go before it: "A=1" with prog and x runs
  // env A=1 /path/prog x. The program is already resolved, so a PATH among the entries does not
  // change which one is found. As env replaces itself with the program, signals and exit status
  // are the program's own.
  if (!options.environment.empty()) {
    args.insert(args.begin(), program);
    args.insert(args.begin(), options.environment.begin(), options.environment.end());
    program = program_path("env");
  }
  // Declared out here so that the descriptor stays open until the child has been started.
  common::UniqueFd log;
  if (!options.stderr_path.empty()) {
    log = common::UniqueFd(
        ::open(options.stderr_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
    if (log.get() < 0)
      throw std::runtime_error("cannot open " + options.stderr_path + ": " + std::strerror(errno));
  }
  common::ChildOptions child_options;
  child_options.stdout_fd = stdout_fd;
  if (log.get() >= 0) child_options.stderr_fd = log.get();
  auto child = common::ChildProcess::start(program, args, child_options);
  if (!child) throw std::runtime_error("cannot run " + argv.front() + ": " + std::strerror(child.error()));
  return std::move(*child);
}

common::Pipe output_pipe() {
  auto pipe = common::make_pipe();
  if (!pipe) throw std::runtime_error(std::string("pipe failed: ") + std::strerror(pipe.error()));
  return std::move(*pipe);
}

}  // namespace

PipedProcess::PipedProcess(const std::vector<std::string>& argv, const Options& options)
    : PipedProcess(output_pipe(), argv, options) {}

// The write end belongs to the parameter and closes with it after construction. If it stayed open
// here, reading would never reach the end of the output.
PipedProcess::PipedProcess(common::Pipe output, const std::vector<std::string>& argv, const Options& options)
    : stdout_(std::move(output.read)), process_(start(argv, options, output.write.get())) {}

PipedProcess::~PipedProcess() { process_.stop(std::chrono::seconds(10)); }

// One read may bring several lines: from "a\nb" it returns "a" and keeps "b" for the next call.
std::string PipedProcess::read_line() {
  for (;;) {
    if (const auto end = pending_.find('\n'); end != std::string::npos) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return line;
    }
    char buffer[4096];
    const ssize_t n = ::read(stdout_.get(), buffer, sizeof buffer);
    // A signal interrupted the read before any data came; this is not the end of the output.
    if (n < 0 && errno == EINTR) continue;
    // An unfinished last line is not returned as a line: it appears in the message and stays in
    // pending_, where read_all can still fetch it.
    if (n <= 0) throw std::runtime_error("the program ended its output before a full line: " + pending_);
    pending_.append(buffer, static_cast<std::size_t>(n));
  }
}

// Starts with what read_line left over, then blocks until no process holds the write end open,
// including children that inherited it.
std::string PipedProcess::read_all() {
  std::string all = std::exchange(pending_, {});
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(stdout_.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return all;
    all.append(buffer, static_cast<std::size_t>(n));
  }
}

// Read the output first if there may be much of it: a program blocked on a full pipe does not end.
int PipedProcess::wait() {
  if (!process_.wait_for(std::chrono::duration_cast<std::chrono::milliseconds>(GENEROUS_WAIT)))
    throw std::runtime_error("the program did not end");
  // Set at this point, since wait_for reported the end. Death by SIGTERM gives 128 + 15 = 143.
  const int status = *process_.wait_status();
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string run_program(const std::vector<std::string>& argv, const PipedProcess::Options& options) {
  PipedProcess child(argv, options);
  // Reading comes before waiting, so that output larger than the pipe holds cannot stall the
  // program.
  std::string output = child.read_all();
  if (const int status = child.wait(); status != 0)
    throw std::runtime_error(argv.front() + " exited with status " + std::to_string(status));
  return output;
}

}  // namespace corvane_test
