/*
 * Renders console messages recorded as Chrome JSON into plain text, either one message or one page
 * of a list. The list form picks a window of messages and calls the single form for each, which
 * joins a heading line, an optional source location and the stack frames. Members are read through
 * the tolerant json_members helpers, so an absent or mistyped member leads to a fallback or an
 * omitted part instead of an exception.
 */
#include "browser_tools/formatters/console.hpp"

#include "browser_tools/utils/pagination.hpp"
#include "json_members.hpp"

#include <fmt/format.h>

namespace browser_tools::formatters::console {

namespace jm = json_members;
using nlohmann::json;

namespace {

// A RemoteObject as the console shows it: its value, else its description, else its
// unserialisable value, else its type.
std::string argument_text(const json& argument) {
  if (!argument.is_object()) return "undefined";
  // Presence decides, not truth: a value of JSON null is found and printed as "null". Strings are
  // taken as they are, because compact would put quotes around them.
  if (const json* value = jm::member(argument, "value")) {
    return value->is_string() ? value->get<std::string>() : jm::compact(*value);
  }
  for (const char* key : {"description", "unserializableValue", "type"}) {
    if (const std::string* text = jm::text(argument, key)) return *text;
  }
  return "undefined";
}

std::string message_text(const json& message) {
  const json* args = jm::member(message, "args");
  // Arguments win over the plain text. Arguments "a" and 1 give "a 1"; a missing or empty list
  // falls through to "text".
  if (args && args->is_array() && !args->empty()) {
    std::vector<std::string> texts;
    for (const json& argument : *args) texts.push_back(argument_text(argument));
    return fmt::format("{}", fmt::join(texts, " "));
  }
  const std::string* text = jm::text(message, "text");
  return text ? *text : "";
}

std::string frame_location(const json& frame) {
  const auto line = jm::unsigned_integer(frame, "lineNumber").value_or(0);
  const auto column = jm::unsigned_integer(frame, "columnNumber").value_or(0);
  const std::string* url = jm::text(frame, "url");
  if (!url || url->empty()) return fmt::format("<unknown>:{}:{}", line, column);
  // Keeps what follows the last slash, so "static/js/app.js" becomes "app.js". Without a slash,
  // rfind returns npos, and adding 1 wraps to 0, which keeps the whole string.
  return fmt::format("{}:{}:{}", url->substr(url->rfind('/') + 1), line, column);
}

void append_stack(std::string& out, const json& message) {
  const json* stack = jm::member(message, "stackTrace");
  const json* frames = stack ? jm::member(*stack, "callFrames") : nullptr;
  if (!frames || !frames->is_array()) return;
  for (const json& frame : *frames) {
    const std::string* name = jm::text(frame, "functionName");
    out += fmt::format("\n  at {} ({})", name ? *name : "<anonymous>", frame_location(frame));
  }
}

}  // namespace

std::string format_console_message(const json& message, std::uint64_t index) {
  const std::string* type = jm::text(message, "type");
  std::string out = fmt::format("[{}] [{}] {}", index, type ? *type : "log", message_text(message));
  if (const std::string* url = jm::text(message, "url"); url && !url->empty()) {
    // Here the URL is kept whole, unlike in the stack frames. Line and column are printed as
    // recorded, with no offset added, and 0 stands in for a missing number.
    out += fmt::format("\n  at ({}:{}:{})", *url, jm::unsigned_integer(message, "lineNumber").value_or(0),
                       jm::unsigned_integer(message, "columnNumber").value_or(0));
  }
  append_stack(out, message);
  return out;
}

std::string format_console_messages(const std::vector<json>& messages, std::uint64_t page,
                                    std::uint64_t page_size, std::uint64_t first_index) {
  const auto window = utils::pagination::page_window(messages.size(), page, page_size);
  std::string out = utils::pagination::to_string(window.info) + "\n\n";
  // The window indexes messages directly, so it must lie within the list. Numbers follow the
  // position in the whole list: with first_index 0, a window starting at 25 begins with "[25]".
  for (std::size_t i = window.first; i < window.first + window.count; ++i) {
    out += format_console_message(messages[i], first_index + i) + '\n';
  }
  return out;
}

}  // namespace browser_tools::formatters::console
