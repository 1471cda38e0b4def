#pragma once
// The real corvane-client binary as a child process: its own temporary HOME and working
// directory, the tests' DISPLAY, a chosen PATH, standard output and error kept in files.
// It leads its own process group, so Chrome and shell commands it starts end with it.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace corvane_e2e {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Whether the long fault runs are wanted (scripts/test --full).
bool full_tests_enabled();

class ClientProcess {
 public:
  struct Options {
    std::string server_url = {};
    bool chrome_on_path = true;      // else PATH holds only sh, rg, uname and a few utilities
    bool lighthouse_on_path = false;
  };
  explicit ClientProcess(Options options);
  ~ClientProcess();
  ClientProcess(const ClientProcess&) = delete;
  ClientProcess& operator=(const ClientProcess&) = delete;

  pid_t pid() const { return pid_; }
  // False once the process has ended (for whatever reason).
  bool running();
  // The process's temporary directory: its working directory, with HOME below it.
  const std::filesystem::path& directory() const { return directory_; }
  std::string stderr_text() const;
  // Waits until standard error holds `text` at least `count` times.
  bool wait_for_stderr(std::string_view text, std::size_t count = 1, Clock::duration wait = 15s) const;
  // Direct children whose command name is `name` (for example the launched Chrome).
  std::vector<pid_t> children_named(std::string_view name) const;

 private:
  std::filesystem::path directory_;
  pid_t pid_ = -1;
  bool ended_ = false;
};

}  // namespace corvane_e2e
