#pragma once
// The real corvane-client binary as a child process, its standard output and error in files.

#include <chrono>
#include <map>
#include <optional>
#include <string>

namespace corvane_test {

class ClientProcess {
 public:
  // `env` entries override the inherited environment; an empty optional removes the variable.
  ClientProcess(std::optional<std::string> url, const std::map<std::string, std::optional<std::string>>& env = {});
  ~ClientProcess();

  std::string out() const;
  std::string err() const;
  // Waits until standard error contains `text` `count` times.
  bool wait_err(const std::string& text, int count = 1, std::chrono::seconds wait = std::chrono::seconds(15)) const;
  // The exit status once it ended by itself within `wait`.
  std::optional<int> wait_exit(std::chrono::seconds wait);
  int pid() const { return pid_; }

 private:
  int pid_ = -1;
  bool reaped_ = false;
  std::string dir_;
};

}  // namespace corvane_test
