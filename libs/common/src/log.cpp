// Placeholder until the filtered logger lands: every event at info or above goes to stdout.
#include "common/log.hpp"

#include <cstdio>

namespace common::log {

void init() {}

bool enabled(Level level, std::string_view) { return level >= Level::info; }

void write(Level level, std::string_view target, std::string_view message, Fields fields) {
  if (!enabled(level, target)) return;
  std::string line = fmt::format("{}: {}", target, message);
  for (const auto& f : fields) line += fmt::format(" {}={}", f.name, f.value);
  std::puts(line.c_str());
}

}  // namespace common::log
