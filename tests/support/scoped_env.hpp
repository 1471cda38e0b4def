#pragma once
// Environment variables a test sets or unsets, restored when the guard goes, however the test
// ends: a failed assertion must not leave PATH changed for the tests after it.

#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvane_test {

class ScopedEnv {
 public:
  using Value = std::optional<std::string>;  // nullopt: unset

  ScopedEnv() = default;
  ScopedEnv(std::initializer_list<std::pair<std::string, Value>> values) {
    for (const auto& [name, value] : values) set(name, value);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) assign(it->first, it->second);
  }

  // Sets (or unsets) `name` until the guard goes; the value it had first is the one restored.
  void set(const std::string& name, const Value& value) {
    bool saved = false;
    for (const auto& entry : saved_) saved = saved || entry.first == name;
    if (!saved) saved_.emplace_back(name, current(name));
    assign(name, value);
  }

  static Value current(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    return value ? Value(value) : std::nullopt;
  }

 private:
  static void assign(const std::string& name, const Value& value) {
    if (value)
      ::setenv(name.c_str(), value->c_str(), 1);
    else
      ::unsetenv(name.c_str());
  }

  std::vector<std::pair<std::string, Value>> saved_;
};

}  // namespace corvane_test
