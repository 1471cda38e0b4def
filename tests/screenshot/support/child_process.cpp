/*
 * Runs a program with its standard output on a pipe, which the parent reads by line or to the end.
 * The object owns the process and the pipe's read end, and the process is reaped once, by wait()
 * or the destructor.
 */
#include "support/child_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace screenshot_test {

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const Options& options) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // The copy made by dup2 does not carry O_CLOEXEC, so it alone stays open in the new program.
    dup2(fds[1], STDOUT_FILENO);
    if (!options.stderr_path.empty()) {
      const int log = open(options.stderr_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      if (log >= 0) dup2(log, STDERR_FILENO);
    }
    for (const auto& entry : options.environment) putenv(strdup(entry.c_str()));
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    const std::string message = "cannot run " + argv[0] + ": " + std::strerror(errno) + "\n";
    (void)!write(STDERR_FILENO, message.data(), message.size());
    // Unlike exit, this runs none of the parent's exit handlers in the forked copy.
    _exit(127);
  }
  // While the parent held this end open, its reads would never see the end of the output.
  close(fds[1]);
  stdout_fd_ = fds[0];
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    wait();
  }
  if (stdout_fd_ >= 0) close(stdout_fd_);
}

std::string ChildProcess::read_line() {
  for (;;) {
    // One read may bring several lines: after "a\nb", "a" is returned and "b" waits in pending_.
    if (const auto end = pending_.find('\n'); end != std::string::npos) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return line;
    }
    char buffer[4096];
    const ssize_t n = read(stdout_fd_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("the program ended its output before a full line: " + pending_);
    pending_.append(buffer, n);
  }
}

std::string ChildProcess::read_all() {
  std::string all = std::move(pending_);
  pending_.clear();
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(stdout_fd_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return all;
    all.append(buffer, n);
  }
}

int ChildProcess::wait() {
  if (pid_ <= 0) throw std::logic_error("the program was already reaped");
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
  // Keeps the destructor from signalling a process id that may since belong to another process.
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string run(const std::vector<std::string>& argv, const ChildProcess::Options& options) {
  ChildProcess child(argv, options);
  // Read before waiting: a child blocked on a full pipe would never exit.
  std::string output = child.read_all();
  if (const int status = child.wait(); status != 0)
    throw std::runtime_error(argv[0] + " exited with status " + std::to_string(status));
  return output;
}

}  // namespace screenshot_test
