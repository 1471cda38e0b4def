/*
 * Writes log lines to standard output, filtered by level and target. A Filter is parsed from text
 * such as `info,net::http=debug` and kept with the colour choice and an spdlog logger in one
 * shared Logger. write() checks the filter, builds the whole line itself and uses spdlog just to
 * print and flush it. init() replaces the shared Logger without a lock, so it has to run before
 * other threads log.
 */
#include "common/log.hpp"

#include "common/utf8.hpp"

#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>

namespace common::log {
namespace {

constexpr int LEVEL_OFF = 5;  // one above error: nothing passes
// The index of a name is its numeric level, which Filter::enabled() compares with the event's
// level.
constexpr std::array<std::string_view, 6> LEVEL_NAMES = {"trace", "debug", "info", "warn", "error", "off"};

std::optional<int> parse_level(std::string_view text) {
  for (int i = 0; i < static_cast<int>(LEVEL_NAMES.size()); ++i) {
    const auto name = LEVEL_NAMES[i];
    // Setting bit 0x20 lowers ASCII letters, so `WARN` matches `warn`. The size test comes first
    // because std::equal reads as many characters of the name as the text has.
    if (text.size() == name.size() &&
        std::equal(text.begin(), text.end(), name.begin(), [](char a, char b) { return (a | 0x20) == b; }))
      return i;
  }
  return std::nullopt;
}

std::string_view trim(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

bool valid_target(std::string_view t) {
  return !t.empty() && std::all_of(t.begin(), t.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '_' || c == ':' || c == '-' || c == '.' || c == '/';
  });
}

// `prefix` covers `target` when it equals it or is a whole leading module path of it.
bool covers(std::string_view prefix, std::string_view target) {
  // A directive without a target is stored with an empty prefix and applies to every target.
  if (prefix.empty()) return true;
  if (!target.starts_with(prefix)) return false;
  // `net` covers `net` and `net::http`, but not `network`.
  return target.size() == prefix.size() || target.substr(prefix.size()).starts_with("::");
}

struct Logger {
  Filter filter;
  bool colour = true;
  std::shared_ptr<spdlog::logger> sink_logger;
};

Logger make_logger(Filter filter, bool colour) {
  auto sink = std::make_shared<spdlog::sinks::stdout_sink_mt>();
  auto logger = std::make_shared<spdlog::logger>("corvane", sink);
  // The pattern is the bare message, since write() has already put time, level and target into the
  // line.
  logger->set_pattern("%v", spdlog::pattern_time_type::utc);
  // The lowest level lets all lines through, so filtering is left to Filter alone; flushing at the
  // same level sends out each line at once.
  logger->set_level(spdlog::level::trace);
  logger->flush_on(spdlog::level::trace);
  return Logger{std::move(filter), colour, std::move(logger)};
}

Filter filter_from_env() {
  const char* value = std::getenv("SPDLOG_LEVEL");
  if (value && utf8::is_valid(value))
    if (auto parsed = Filter::parse(value)) return *parsed;
  // Used when the variable is unset, not UTF-8 or does not parse. DEFAULT_LOG_FILTER itself must
  // parse, as the result is dereferenced unchecked.
  return *Filter::parse(DEFAULT_LOG_FILTER);
}

bool colour_from_env() {
  const char* value = std::getenv("NO_COLOR");
  // An empty NO_COLOR counts as unset and leaves colour on.
  return !(value && *value && utf8::is_valid(value));
}

// Before init() runs (libraries under test), events follow the environment as init() would.
Logger& logger() {
  static Logger instance = make_logger(filter_from_env(), colour_from_env());
  return instance;
}

std::string timestamp() {
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  // Whole seconds go to the calendar conversion; the remainder is printed as six digits, so
  // 5000042 microseconds gives second 5 and `.000042`.
  const std::time_t seconds = micros / 1000000;
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z", utc.tm_year + 1900, utc.tm_mon + 1,
                     utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, micros % 1000000);
}

}  // namespace

// Reads comma-separated pieces, each a bare level or `target=level`. One bad piece rejects the
// whole text, while blank pieces are skipped. Blank text therefore gives a filter without
// directives, which passes nothing.
std::optional<Filter> Filter::parse(std::string_view text) {
  Filter filter;
  while (true) {
    const auto comma = text.find(',');
    const auto piece = trim(text.substr(0, comma));
    if (!piece.empty()) {
      const auto eq = piece.find('=');
      std::string_view target = eq == std::string_view::npos ? "" : trim(piece.substr(0, eq));
      const auto level = parse_level(eq == std::string_view::npos ? piece : trim(piece.substr(eq + 1)));
      if (!level || (eq != std::string_view::npos && !valid_target(target))) return std::nullopt;
      // A later directive replaces an earlier one for the same target, so targets stay unique and
      // enabled() never meets a tie.
      std::erase_if(filter.directives_, [&](const auto& d) { return d.first == target; });
      filter.directives_.emplace_back(std::string(target), *level);
    }
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return filter;
}

// The longest covering prefix decides, whatever the order. With `info,net::http=debug`, a debug
// event of `net::http::client` passes and one of `net` does not.
bool Filter::enabled(Level level, std::string_view target) const {
  const std::pair<std::string, int>* best = nullptr;
  for (const auto& d : directives_)
    if (covers(d.first, target) && (!best || d.first.size() > best->first.size())) best = &d;
  return best && static_cast<int>(level) >= best->second;
}

std::optional<Level> Filter::most_verbose() const {
  int lowest = LEVEL_OFF;
  for (const auto& d : directives_) lowest = std::min(lowest, d.second);
  // Reached both with no directives and when all of them are `off`.
  if (lowest == LEVEL_OFF) return std::nullopt;
  return static_cast<Level>(lowest);
}

void init() { init(filter_from_env(), colour_from_env()); }

void init(Filter filter, bool colour) {
  // The first call also builds a Logger from the environment, which is then overwritten.
  auto& current = logger();
  current = make_logger(std::move(filter), colour);
  spdlog::set_default_logger(current.sink_logger);
}

bool enabled(Level level, std::string_view target) { return logger().filter.enabled(level, target); }

void write(Level level, std::string_view target, std::string_view message, Fields fields) {
  const auto& current = logger();
  if (!current.filter.enabled(level, target)) return;
  // Both tables are indexed by the level's number, so their order must follow Level. The labels
  // are padded to five characters to keep columns aligned.
  static constexpr std::array<std::string_view, 5> LABELS = {"TRACE", "DEBUG", " INFO", " WARN", "ERROR"};
  static constexpr std::array<std::string_view, 5> COLOURS = {"35", "34", "32", "33", "31"};
  const auto index = static_cast<size_t>(level);
  std::string line;
  if (current.colour) {
    line = fmt::format("\x1b[2m{}\x1b[0m \x1b[{}m{}\x1b[0m \x1b[2m{}:\x1b[0m {}", timestamp(), COLOURS[index],
                       LABELS[index], target, message);
    for (const auto& f : fields) line += fmt::format(" \x1b[3m{}\x1b[0m\x1b[2m=\x1b[0m{}", f.name, f.value);
  } else {
    line = fmt::format("{} {} {}: {}", timestamp(), LABELS[index], target, message);
    for (const auto& f : fields) line += fmt::format(" {}={}", f.name, f.value);
  }
  // The level passed to spdlog is arbitrary, as the pattern does not print it. The finished line
  // goes in as a plain message, so braces in it are not read as format fields.
  current.sink_logger->info(line);
}

}  // namespace common::log
