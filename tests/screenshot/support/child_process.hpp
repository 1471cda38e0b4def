#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

namespace screenshot_test {

// A program run for a test; stopped with SIGTERM and reaped when dropped.
class ChildProcess {
 public:
  struct Options {
    std::vector<std::string> environment;  // "NAME=value" entries added to ours
    std::string stderr_path;               // empty: our own standard error
  };
  // Starts argv[0], searched on PATH; its standard output is a pipe we read.
  explicit ChildProcess(const std::vector<std::string>& argv, const Options& options = {});
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  // The next line of its standard output, without the line feed; throws at end of output.
  std::string read_line();
  // Everything it writes until it closes its standard output.
  std::string read_all();
  // Waits for it to end; its exit status, or 128 + signal.
  int wait();

 private:
  pid_t pid_ = -1;
  int stdout_fd_ = -1;
  std::string pending_;
};

// Runs a program to its end: its standard output, and throws when it does not exit with 0.
std::string run(const std::vector<std::string>& argv, const ChildProcess::Options& options = {});

}  // namespace screenshot_test
