#include "message_text.hpp"

#include "common/json_lexer.hpp"
#include "common/large_buffer.hpp"

namespace cdp_client::detail {

namespace {

namespace lexer = common::json_lexer;

// The UTF-16 code unit of the escape "\uXXXX" at `at`, if one stands there.
std::optional<unsigned> escaped_unit(std::string_view text, std::size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return std::nullopt;
  const int unit = lexer::hex4(text.data() + at + 2);
  if (unit < 0) return std::nullopt;
  return static_cast<unsigned>(unit);
}

bool is_surrogate(std::optional<unsigned> unit) { return unit && lexer::is_surrogate(*unit); }

bool nested_deeper_than(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return false;  // each level takes a bracket
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    if (in_string) {
      if (c == '\\')
        ++at;
      else if (c == '"')
        in_string = false;
      continue;
    }
    switch (c) {
      case '"': in_string = true; break;
      case '[':
      case '{':
        if (++depth > limit) return true;
        break;
      case ']':
      case '}':
        if (depth > 0) --depth;
        break;
      default: break;
    }
  }
  return false;
}

// Whether a surrogate escape stands anywhere: most messages have none, and a search for "\u" is
// far quicker than the repair's walk through every byte.
bool has_surrogate_escape(std::string_view text) {
  for (auto at = text.find("\\u"); at != std::string_view::npos; at = text.find("\\u", at + 2))
    if (is_surrogate(escaped_unit(text, at))) return true;
  return false;
}

}  // namespace

std::optional<std::string> replace_lone_surrogates(std::string_view text) {
  if (!has_surrogate_escape(text)) return std::nullopt;
  const auto is_high = [](std::optional<unsigned> u) { return u && lexer::is_high_surrogate(*u); };
  const auto is_low = [](std::optional<unsigned> u) { return u && lexer::is_low_surrogate(*u); };
  std::string repaired;
  repaired.reserve(text.size());
  bool replaced = false;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      repaired += text[i++];
      continue;
    }
    const auto unit = escaped_unit(text, i);
    const std::size_t kept = is_high(unit) && is_low(escaped_unit(text, i + 6)) ? 12
                             : is_high(unit) || is_low(unit)                    ? 0
                                                                                : 2;
    if (kept == 0) {
      repaired += "\\ufffd";
      i += 6;
      replaced = true;
    } else {
      repaired.append(text.substr(i, kept));  // a pair, another escape, or "\\" as a whole
      i += kept;
    }
  }
  if (!replaced) return std::nullopt;
  return repaired;
}

nlohmann::json parse_message(std::string_view text) {
  // The JSON parser takes a NUL byte for the end of its input and would ignore what follows
  // it; JSON has no place for one, in a string or out of it.
  if (text.find('\0') != std::string_view::npos || nested_deeper_than(text, MAX_NESTING))
    return nlohmann::json(nlohmann::json::value_t::discarded);
  auto message = nlohmann::json::parse(text, nullptr, false);
  if (!message.is_discarded()) return message;
  auto repaired = replace_lone_surrogates(text);
  return repaired ? nlohmann::json::parse(*repaired, nullptr, false) : std::move(message);
}

simdjson::padded_string padded_copy(std::string_view text) {
  simdjson::padded_string copy(text.size());
  if (copy.data() == nullptr) return simdjson::padded_string();
  // A large answer lands in fresh pages, and faulting them in one by one took longer than
  // reading the answer.
  common::prefault_large_buffer(copy.data(), text.size());
  text.copy(copy.data(), text.size());
  return copy;
}

}  // namespace cdp_client::detail
