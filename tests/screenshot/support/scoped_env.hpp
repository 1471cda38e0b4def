/*
 * Changes environment variables for a scope, noting each old value before the change and putting
 * them back in the destructor.
 */
#pragma once
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace screenshot_test {

// Sets (or, with nullopt, unsets) environment variables and restores them when dropped.
class ScopedEnv {
 public:
  ScopedEnv(std::initializer_list<std::pair<std::string, std::optional<std::string>>> values) {
    for (const auto& [name, value] : values) {
      const char* old = std::getenv(name.c_str());
      // Copied into a string, since the pointer from getenv may not outlive the setenv that
      // follows.
      saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
      assign(name, value);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() {
    // Backwards, so that a name listed twice ends with its oldest value.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) assign(it->first, it->second);
  }

 private:
  static void assign(const std::string& name, const std::optional<std::string>& value) {
    if (value)
      setenv(name.c_str(), value->c_str(), 1);
    else
      unsetenv(name.c_str());
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace screenshot_test
