#pragma once
// The real corvane-client binary as a child process: its own temporary HOME and working
// directory, the tests' DISPLAY, a chosen PATH, standard output and error kept in files.
// It leads its own process group, so Chrome and shell commands it starts end with it.

#include "eventually.hpp"

#include "common/temporary_directory.hpp"

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane_test {

// Whether the long fault runs are wanted (scripts/test --full).
bool full_tests_enabled();

class ClientProcess {
 public:
  struct Options {
    std::string server_url = {};
    bool chrome_on_path = true;  // else PATH holds only sh, rg, uname and a few utilities
    bool lighthouse_on_path = false;
    // Set over the environment described above; an empty optional removes the variable.
    std::map<std::string, std::optional<std::string>> environment = {};
  };
  explicit ClientProcess(Options options);
  ~ClientProcess();
  ClientProcess(const ClientProcess&) = delete;
  ClientProcess& operator=(const ClientProcess&) = delete;

  pid_t pid() const { return pid_; }
  // False once the process has ended (for whatever reason).
  bool running();
  // The exit status (128 + the signal for a killed one) once it ended within `wait`.
  std::optional<int> wait_exit(std::chrono::steady_clock::duration wait = GENEROUS_WAIT);
  // The process's temporary directory: its working directory, with HOME below it.
  const std::filesystem::path& directory() const { return directory_.path(); }
  std::string stdout_text() const;
  std::string stderr_text() const;
  // Waits until standard error holds `text` at least `count` times.
  bool wait_for_stderr(std::string_view text, std::size_t count = 1,
                       std::chrono::steady_clock::duration wait = GENEROUS_WAIT) const;
  // Direct children whose command name is `name` (for example the launched Chrome).
  std::vector<pid_t> children_named(std::string_view name) const;

 private:
  common::TemporaryDirectory directory_;
  pid_t pid_ = -1;
  std::optional<int> exit_status_;
};

}  // namespace corvane_test
