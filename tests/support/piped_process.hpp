#pragma once
// A program a test runs beside it (a display server, a bus daemon, a compositor), whose
// standard output the test reads, and which ends when the test drops it.

#include <common/child_process.hpp>
#include <common/unique_fd.hpp>

#include <string>
#include <vector>

namespace corvane_test {

class PipedProcess {
 public:
  struct Options {
    std::vector<std::string> environment;  // "NAME=value" entries added to ours
    std::string stderr_path;               // empty: our own standard error
  };
  // Starts argv[0], found along PATH; throws when it cannot be started.
  explicit PipedProcess(const std::vector<std::string>& argv, const Options& options = {});
  PipedProcess(const PipedProcess&) = delete;
  PipedProcess& operator=(const PipedProcess&) = delete;
  // Asks it to end with SIGTERM, so that it removes what it made (Xvfb its lock file), and
  // kills it when it does not.
  ~PipedProcess();

  // The next line of its standard output, without the line feed; throws at end of output.
  std::string read_line();
  // Everything it writes until it closes its standard output.
  std::string read_all();
  // Waits for it to end; its exit status, or 128 + signal. Throws when it has not ended within
  // the generous wait.
  int wait();

 private:
  PipedProcess(common::Pipe output, const std::vector<std::string>& argv, const Options& options);

  common::UniqueFd stdout_;
  common::ChildProcess process_;
  std::string pending_;
};

// Runs a program to its end: its standard output, and throws when it does not exit with 0.
std::string run_program(const std::vector<std::string>& argv, const PipedProcess::Options& options = {});

}  // namespace corvane_test
