#pragma once
// The one process-wide structured logger: an event has a level, a target (the module path,
// e.g. "cdp_client::connection"), a message and named fields written as name=value.

#include <fmt/format.h>

#include <initializer_list>
#include <string>
#include <string_view>

namespace common::log {

enum class Level { trace, debug, info, warn, error };

struct Field {
  template <class T>
  Field(std::string_view name, const T& value) : name(name), value(fmt::to_string(value)) {}
  std::string_view name;
  std::string value;
};

using Fields = std::initializer_list<Field>;

// Installs the logger: colour unless NO_COLOR is non-empty, filter from SPDLOG_LEVEL.
void init();

bool enabled(Level level, std::string_view target);
void write(Level level, std::string_view target, std::string_view message, Fields fields = {});

inline void trace(std::string_view target, std::string_view message, Fields fields = {}) {
  write(Level::trace, target, message, fields);
}
inline void debug(std::string_view target, std::string_view message, Fields fields = {}) {
  write(Level::debug, target, message, fields);
}
inline void info(std::string_view target, std::string_view message, Fields fields = {}) {
  write(Level::info, target, message, fields);
}
inline void warn(std::string_view target, std::string_view message, Fields fields = {}) {
  write(Level::warn, target, message, fields);
}
inline void error(std::string_view target, std::string_view message, Fields fields = {}) {
  write(Level::error, target, message, fields);
}

}  // namespace common::log
