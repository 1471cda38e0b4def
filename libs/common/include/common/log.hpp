#pragma once
// The one process-wide structured logger: an event has a level, a target (the module path,
// e.g. "cdp_client::connection"), a message and named fields written as name=value.

#include <fmt/format.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace common::log {

enum class Level { trace, debug, info, warn, error };

struct Field {
  template <class T>
  Field(std::string_view field_name, const T& field_value)
      : name(field_name), value(fmt::to_string(field_value)) {}
  std::string_view name;
  std::string value;
};

using Fields = std::initializer_list<Field>;

// Used when SPDLOG_LEVEL is unset, not valid UTF-8, or holds a directive that does not parse.
inline constexpr std::string_view DEFAULT_LOG_FILTER =
    "warn,corvane_client=info,browser_tools=info,cdp_client=info";

// Which events pass: comma-separated directives, each a level ("info") or "target=level".
// A target directive covers the target and every module path below it; the most specific wins.
class Filter {
 public:
  // Strict: nullopt when any non-empty directive fails to parse. The empty text lets nothing pass.
  static std::optional<Filter> parse(std::string_view text);
  bool enabled(Level level, std::string_view target) const;
  // The most verbose level any directive lets through; nullopt when nothing passes.
  std::optional<Level> most_verbose() const;

 private:
  // Level threshold per target prefix ("" for the bare level); LEVEL_OFF means nothing passes.
  std::vector<std::pair<std::string, int>> directives_;
};

// Installs the logger: colour unless NO_COLOR is non-empty, filter from SPDLOG_LEVEL.
void init();
// Installs the logger with an explicit filter and colour choice.
void init(Filter filter, bool colour);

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
