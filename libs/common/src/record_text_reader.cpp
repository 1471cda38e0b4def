/*
 * Reads JSON text through one cursor, `index_`, and reports faults with line and column. The typed
 * readers such as string_value() and bool_value() take one value each, any_value() builds a whole
 * tree, and ignore_value() checks and skips one. Containers follow a fixed order: enter(), step
 * over the bracket, next_element() or next_key() with colon() before each value, then leave() and
 * end_seq() or end_map(). Once a method has returned an error the cursor stays where the fault was
 * seen, so reading should stop there.
 */
#include "common/record.hpp"

#include "common/utf8.hpp"

#include <algorithm>
#include <limits>

// The record reader over text: its syntax, its messages and the positions it gives them.
namespace common::record::detail {
namespace {

constexpr std::string_view EOF_VALUE = "EOF while parsing a value";
constexpr std::string_view EOF_LIST = "EOF while parsing a list";
constexpr std::string_view EOF_OBJECT = "EOF while parsing an object";
constexpr std::string_view EOF_STRING = "EOF while parsing a string";
constexpr std::string_view EXPECTED_COLON = "expected `:`";
constexpr std::string_view EXPECTED_LIST_COMMA_OR_END = "expected `,` or `]`";
constexpr std::string_view EXPECTED_OBJECT_COMMA_OR_END = "expected `,` or `}`";
constexpr std::string_view EXPECTED_IDENT = "expected ident";
constexpr std::string_view EXPECTED_VALUE = "expected value";
constexpr std::string_view INVALID_ESCAPE = "invalid escape";
constexpr std::string_view INVALID_NUMBER = "invalid number";
constexpr std::string_view NUMBER_OUT_OF_RANGE = "number out of range";
constexpr std::string_view INVALID_CODE_POINT = "invalid unicode code point";
constexpr std::string_view CONTROL_CHARACTER =
    "control character (\\u0000-\\u001F) found while parsing a string";
constexpr std::string_view KEY_MUST_BE_STRING = "key must be a string";
constexpr std::string_view LONE_LEADING_SURROGATE = "lone leading surrogate in hex escape";
constexpr std::string_view TRAILING_COMMA = "trailing comma";
constexpr std::string_view TRAILING_CHARACTERS = "trailing characters";
constexpr std::string_view UNEXPECTED_END_OF_HEX_ESCAPE = "unexpected end of hex escape";
constexpr std::string_view RECURSION_LIMIT = "recursion limit exceeded";

using json_lexer::is_digit;
using json_lexer::StringFault;

}  // namespace

std::pair<std::size_t, std::size_t> TextReader::position_of(std::size_t index) const {
  const auto before = text_.substr(0, index);
  const auto last_newline = before.rfind('\n');
  const std::size_t line_start = last_newline == std::string_view::npos ? 0 : last_newline + 1;
  const auto lines = static_cast<std::size_t>(std::count(before.begin(), before.begin() + line_start, '\n'));
  return {lines + 1, index - line_start};
}

// For faults seen after a byte was consumed: the column is then that of the last byte read.
Error TextReader::error(std::string_view message) const {
  return {std::string(message), position_of(index_)};
}

// For faults at a byte that was looked at but not consumed. Adding one names that byte, and the
// cap keeps the position within the text when there is no next byte.
Error TextReader::peek_error(std::string_view message) const {
  return {std::string(message), position_of(std::min(text_.size(), index_ + 1))};
}

Error TextReader::positioned(Error error) const {
  // A position that was set closer to the fault is kept.
  if (!error.position) error.position = position_of(index_);
  return error;
}

// Moves past whitespace for good but leaves the returned byte unread; nothing is returned at the
// end of the text.
std::optional<char> TextReader::peek_nonspace() {
  while (index_ < text_.size()) {
    const char c = text_[index_];
    if (!json_lexer::is_space(c)) return c;
    ++index_;
  }
  return std::nullopt;
}

// Matches the rest of a literal whose first letter the caller has consumed. `nul` at the end of
// the text is an unfinished value; `nulx` is an expected ident, placed at the `x`.
Result<void> TextReader::ident(std::string_view rest) {
  for (char expected : rest) {
    if (index_ >= text_.size()) return std::unexpected(error(EOF_VALUE));
    if (text_[index_++] != expected) return std::unexpected(error(EXPECTED_IDENT));
  }
  return {};
}

// Called with the cursor on the first byte of a value of the wrong type. Scalars are read to their
// end, so a malformed one gives its own syntax error instead of a type error. Arrays and objects
// are named from their bracket alone and not read.
Error TextReader::invalid_type_here(std::string_view expected) {
  // The end of the text is treated as a NUL byte, which falls through to the last branch.
  const char c = index_ < text_.size() ? text_[index_] : '\0';
  std::string found;
  if (c == 'n' || c == 't' || c == 'f') {
    ++index_;
    const auto rest = c == 'n' ? "ull" : c == 't' ? "rue" : "alse";
    if (auto matched = ident(rest); !matched) return matched.error();
    found = c == 'n' ? "null" : c == 't' ? "boolean `true`" : "boolean `false`";
  } else if (c == '-' || is_digit(c)) {
    auto number = parse_number();
    if (!number) return number.error();
    found = describe(*number);
  } else if (c == '"') {
    ++index_;
    std::string s;
    if (auto parsed = parse_string(s); !parsed) return parsed.error();
    found = describe_string(s);
  } else if (c == '[') {
    found = "sequence";
  } else if (c == '{') {
    found = "map";
  } else {
    return peek_error(EXPECTED_VALUE);
  }
  return positioned(invalid_type(found, expected));
}

Result<std::string> TextReader::string_value(std::string_view expected) {
  auto peek = peek_nonspace();
  if (!peek) return std::unexpected(peek_error(EOF_VALUE));
  if (*peek != '"') return std::unexpected(invalid_type_here(expected));
  // parse_string() expects the cursor just after the opening quote.
  ++index_;
  std::string out;
  if (auto parsed = parse_string(out); !parsed) return std::unexpected(parsed.error());
  return out;
}

Result<bool> TextReader::bool_value(std::string_view expected) {
  auto peek = peek_nonspace();
  if (!peek) return std::unexpected(peek_error(EOF_VALUE));
  if (*peek != 't' && *peek != 'f') return std::unexpected(invalid_type_here(expected));
  ++index_;
  if (auto matched = ident(*peek == 't' ? "rue" : "alse"); !matched) return std::unexpected(matched.error());
  // `peek` is a copy of the first letter, so it still decides the result after the cursor has
  // moved on.
  return *peek == 't';
}

Result<Number> TextReader::number_value(std::string_view expected) {
  auto peek = peek_nonspace();
  if (!peek) return std::unexpected(peek_error(EOF_VALUE));
  // `expected` matters only for values that are not numbers. Whether the number fits a member is
  // decided later by to_u32() and its siblings.
  if (*peek == '-' || is_digit(*peek)) return parse_number();
  return std::unexpected(invalid_type_here(expected));
}

// Returns false with the value still unread when something else follows, so the caller can go on
// to read it. The end of the text also gives false, leaving that error to the next read.
Result<bool> TextReader::null_value() {
  if (peek_nonspace() != 'n') return false;
  ++index_;
  if (auto matched = ident("ull"); !matched) return std::unexpected(matched.error());
  return true;
}

Result<void> TextReader::enter() {
  // Starting from 3, two nested containers can be open and the third fails. The failed step is
  // undone at once, so leave() must be called only after a successful enter().
  if (--remaining_depth_ == 0) {
    ++remaining_depth_;
    return std::unexpected(peek_error(RECURSION_LIMIT));
  }
  return {};
}

// Consumes the closing bracket. After next_element() has returned false that bracket is next and
// this succeeds; the errors need a caller that stops before the list ends.
Result<void> TextReader::end_seq() {
  auto peek = peek_nonspace();
  if (!peek) return std::unexpected(peek_error(EOF_LIST));
  if (*peek == ']') {
    ++index_;
    return {};
  }
  if (*peek == ',') {
    ++index_;
    // The comma is passed to tell `[1,]`, a trailing comma, from `[1,2]` with an element left
    // over, which is trailing characters.
    if (peek_nonspace() == ']') return std::unexpected(peek_error(TRAILING_COMMA));
  }
  return std::unexpected(peek_error(TRAILING_CHARACTERS));
}

Result<void> TextReader::end_map() {
  auto peek = peek_nonspace();
  if (!peek) return std::unexpected(peek_error(EOF_OBJECT));
  if (*peek == '}') {
    ++index_;
    return {};
  }
  // Unlike in end_seq(), a comma is reported where it stands, without looking at what follows it.
  return std::unexpected(peek_error(*peek == ',' ? TRAILING_COMMA : TRAILING_CHARACTERS));
}

Result<void> TextReader::end() {
  // Whitespace after the value is allowed; anything else is not.
  if (peek_nonspace()) return std::unexpected(peek_error(TRAILING_CHARACTERS));
  return {};
}

// Returns true with the cursor on the next element, or false at `]`, which is left for end_seq().
// `first` must start as true for each list and is cleared here.
Result<bool> TextReader::next_element(bool& first) {
  auto peek = peek_nonspace();
  if (!peek) return std::unexpected(peek_error(EOF_LIST));
  if (*peek == ']') return false;
  if (*peek == ',' && !first) {
    ++index_;
    peek = peek_nonspace();
  } else if (first) {
    first = false;
  } else {
    // Two elements without a comma, as in `[1 2]`, end up here.
    return std::unexpected(peek_error(EXPECTED_LIST_COMMA_OR_END));
  }
  if (!peek) return std::unexpected(peek_error(EOF_VALUE));
  // Reached only after a comma, since a bracket without one has already returned above. A leading
  // comma as in `[,1]` is not caught here but by whoever reads the element.
  if (*peek == ']') return std::unexpected(peek_error(TRAILING_COMMA));
  return true;
}

// The counterpart of next_element() for objects. The inner optional is empty at `}`, which is left
// for end_map(); an empty key `""` is still a key.
Result<std::optional<std::string>> TextReader::next_key(bool& first) {
  auto peek = peek_nonspace();
  if (!peek) return std::unexpected(peek_error(EOF_OBJECT));
  if (*peek == '}') return std::nullopt;
  if (*peek == ',' && !first) {
    ++index_;
    peek = peek_nonspace();
  } else if (first) {
    first = false;
  } else {
    return std::unexpected(peek_error(EXPECTED_OBJECT_COMMA_OR_END));
  }
  if (!peek) return std::unexpected(peek_error(EOF_VALUE));
  if (*peek == '}') return std::unexpected(peek_error(TRAILING_COMMA));
  // Also catches a leading comma, as in `{,`.
  if (*peek != '"') return std::unexpected(peek_error(KEY_MUST_BE_STRING));
  ++index_;
  std::string key;
  if (auto parsed = parse_string(key); !parsed) return std::unexpected(parsed.error());
  return key;
}

Result<void> TextReader::colon() {
  auto peek = peek_nonspace();
  // The key has been read, so running out of text here leaves the object unfinished, not a value.
  if (!peek) return std::unexpected(peek_error(EOF_OBJECT));
  if (*peek != ':') return std::unexpected(peek_error(EXPECTED_COLON));
  ++index_;
  return {};
}

// Strings -------------------------------------------------------------------------------------

// Each fault is said where reading stopped: after the offending byte or hex group.
Error TextReader::string_error(StringFault fault, const char* at) {
  // `at` must point into the text, as it becomes the new cursor from which error() works out the
  // position.
  index_ = static_cast<std::size_t>(at - text_.data());
  switch (fault) {
    case StringFault::end_of_text: return error(EOF_STRING);
    case StringFault::control_character: return error(CONTROL_CHARACTER);
    case StringFault::invalid_escape: return error(INVALID_ESCAPE);
    case StringFault::lone_surrogate: return error(LONE_LEADING_SURROGATE);
    case StringFault::expected_low_escape: return error(UNEXPECTED_END_OF_HEX_ESCAPE);
    // parse_string() and ignore_string() call this only with a real fault.
    case StringFault::none: break;
  }
  return error(INVALID_ESCAPE);
}

Result<void> TextReader::parse_string(std::string& out) {
  // The string is appended, so only the part added here is checked as UTF-8.
  const std::size_t begin = out.size();
  const char* p = here();
  if (auto fault = json_lexer::read_string(p, text_end(), &out); fault != StringFault::none)
    return std::unexpected(string_error(fault, p));
  // The cursor moves before the UTF-8 check, so invalid text is reported at the end of the string
  // and not at the bad byte.
  index_ = static_cast<std::size_t>(p - text_.data());
  if (!utf8::is_valid(std::string_view(out).substr(begin))) return std::unexpected(error(INVALID_CODE_POINT));
  return {};
}

// Skipping checks the grammar only: escapes are not decoded, nor surrogates paired.
Result<void> TextReader::ignore_string() {
  const char* p = here();
  // With no output string there is nothing to check as UTF-8 either, so a skipped string may hold
  // bytes that parse_string() would refuse.
  auto fault = json_lexer::read_string<json_lexer::Units::unchecked>(p, text_end(), nullptr);
  // Skipping says a control byte where it stands rather than after it.
  if (fault == StringFault::control_character) --p;
  if (fault != StringFault::none) return std::unexpected(string_error(fault, p));
  index_ = static_cast<std::size_t>(p - text_.data());
  return {};
}

// Numbers -------------------------------------------------------------------------------------

// A fault is said after the byte that breaks the grammar; where the text stops too early, a
// number being converted is an unfinished value.
Result<json_lexer::NumberText> TextReader::scan_number(bool converting) {
  const char* p = here();
  json_lexer::NumberText number;
  if (json_lexer::scan_number(p, text_end(), number)) {
    index_ = static_cast<std::size_t>(p - text_.data());
    return number;
  }
  index_ = std::min(text_.size(), static_cast<std::size_t>(p - text_.data()) + 1);
  // For text that ends in `1.`, converting reports an unfinished value, while skipping reports an
  // invalid number.
  return std::unexpected(error(converting && p == text_end() ? EOF_VALUE : INVALID_NUMBER));
}

// Integers that fit 64 bits keep their kind; every other number is a float, converted from
// its whole text.
Result<Number> TextReader::parse_number() {
  auto text = scan_number(true);
  if (!text) return std::unexpected(text.error());
  // A nonzero value whose exponent passes 32 bits is out of range: said where that is seen.
  const char* exponent = std::find_if(text->begin, text->end, [](char c) { return c == 'e' || c == 'E'; });
  // Zero stays zero under any exponent, and a negative exponent cannot make the value too large,
  // so both bypass this check. Reading `exponent[1]` is within the number because the scan has
  // already required a digit or sign there.
  if (exponent != text->end && exponent[1] != '-' &&
      std::find_if(text->begin, exponent, [](char c) { return c >= '1' && c <= '9'; }) != exponent) {
    std::int32_t value = 0;
    // Starts one byte further on when a plus sign follows the `e`.
    for (const char* d = exponent + 1 + (exponent[1] == '+'); d != text->end; ++d) {
      const std::int32_t digit = *d - '0';
      // Tests before multiplying, so the 32-bit value cannot overflow. With 214748364 read, a 7
      // still fits and gives 2147483647; an 8 fails, and the error is placed at that digit.
      if (value > (std::numeric_limits<std::int32_t>::max() - digit) / 10) {
        index_ = static_cast<std::size_t>(d + 1 - text_.data());
        return std::unexpected(error(NUMBER_OUT_OF_RANGE));
      }
      value = value * 10 + digit;
    }
  }
  const auto number = json_lexer::classify(*text);
  // Here the whole number has been consumed, so the error is placed at its last byte.
  if (!number) return std::unexpected(error(NUMBER_OUT_OF_RANGE));
  return *number;
}

// Checks the grammar but not the size, so a skipped `1e999` is no fault.
Result<void> TextReader::ignore_number() {
  auto text = scan_number(false);
  if (!text) return std::unexpected(text.error());
  return {};
}

// Values --------------------------------------------------------------------------------------

Result<nlohmann::json> TextReader::any_value() {
  // The byte is only peeked at; each branch below decides whether to step over it, since
  // parse_number() needs to see the first digit or sign.
  auto peek = peek_nonspace();
  if (!peek) return std::unexpected(peek_error(EOF_VALUE));
  switch (*peek) {
    case 'n':
    case 't':
    case 'f': {
      ++index_;
      const auto rest = *peek == 'n' ? "ull" : *peek == 't' ? "rue" : "alse";
      if (auto matched = ident(rest); !matched) return std::unexpected(matched.error());
      if (*peek == 'n') return nlohmann::json();
      return nlohmann::json(*peek == 't');
    }
    case '"': {
      ++index_;
      std::string s;
      if (auto parsed = parse_string(s); !parsed) return std::unexpected(parsed.error());
      return nlohmann::json(std::move(s));
    }
    case '[': {
      // Enters before stepping over the bracket, so that a nesting error is placed at the bracket.
      if (auto entered = enter(); !entered) return std::unexpected(entered.error());
      ++index_;
      auto array = nlohmann::json::array();
      // Elements go straight into the array's own storage.
      auto& items = array.get_ref<nlohmann::json::array_t&>();
      // Errors inside the loop are kept in `ret` instead of returned, so that leave() runs on
      // every way out and the depth count stays balanced.
      Result<void> ret;
      bool first = true;
      while (true) {
        auto more = next_element(first);
        if (!more) {
          ret = std::unexpected(std::move(more.error()));
          break;
        }
        if (!*more) break;
        auto item = any_value();
        if (!item) {
          ret = std::unexpected(std::move(item.error()));
          break;
        }
        items.push_back(std::move(*item));
      }
      leave();
      if (!ret) return std::unexpected(std::move(ret.error()));
      // The loop ended at `]` without consuming it; end_seq() does that.
      if (auto closed = end_seq(); !closed) return std::unexpected(closed.error());
      return array;
    }
    case '{': {
      if (auto entered = enter(); !entered) return std::unexpected(entered.error());
      ++index_;
      auto object = nlohmann::json::object();
      auto& members = object.get_ref<nlohmann::json::object_t&>();
      Result<void> ret;
      bool first = true;
      while (true) {
        auto key = next_key(first);
        if (!key) {
          ret = std::unexpected(std::move(key.error()));
          break;
        }
        // Tests whether there is a key at all, not whether it is empty.
        if (!*key) break;
        if (auto c = colon(); !c) {
          ret = std::move(c);
          break;
        }
        auto member = any_value();
        if (!member) {
          ret = std::unexpected(std::move(member.error()));
          break;
        }
        // A repeated key keeps its last value: `{"a":1,"a":2}` gives 2. No duplicate error is
        // raised here.
        members.insert_or_assign(std::move(**key), std::move(*member));
      }
      // As for arrays, this must run before the stored error is returned.
      leave();
      if (!ret) return std::unexpected(std::move(ret.error()));
      if (auto closed = end_map(); !closed) return std::unexpected(closed.error());
      return object;
    }
    default: break;
  }
  if (*peek != '-' && !is_digit(*peek)) return std::unexpected(peek_error(EXPECTED_VALUE));
  auto number = parse_number();
  if (!number) return std::unexpected(number.error());
  switch (number->kind) {
    // Integers are stored as integers and do not pass through a double, so large ones keep all
    // their digits.
    case Number::Kind::positive: return nlohmann::json(number->positive);
    case Number::Kind::negative: return nlohmann::json(number->negative);
    case Number::Kind::floating: break;
  }
  return nlohmann::json(number->floating);
}

// Walks one value with the same cursor and depth limit as any_value(), but builds nothing. It
// applies fewer checks: number ranges, surrogate pairs and UTF-8 are not examined.
Result<void> TextReader::ignore_value() {
  auto peek = peek_nonspace();
  if (!peek) return std::unexpected(peek_error(EOF_VALUE));
  switch (*peek) {
    case 'n': ++index_; return ident("ull");
    case 't': ++index_; return ident("rue");
    case 'f': ++index_; return ident("alse");
    // The sign is not stepped over, because it belongs to the number that scan_number() reads.
    case '-': return ignore_number();
    case '"': ++index_; return ignore_string();
    case '[':
    case '{': {
      const bool is_array = *peek == '[';
      if (auto entered = enter(); !entered) return entered;
      ++index_;
      // Wrapping the walk in a lambda lets it return from anywhere while leave() below still runs
      // once.
      auto ret = [&]() -> Result<void> {
        const char close = is_array ? ']' : '}';
        auto next = peek_nonspace();
        if (!next) return std::unexpected(peek_error(is_array ? EOF_LIST : EOF_OBJECT));
        // Handles an empty container here, since the loop below always expects a member.
        if (*next == close) {
          ++index_;
          return {};
        }
        while (true) {
          if (!is_array) {
            auto quote = peek_nonspace();
            if (!quote) return std::unexpected(peek_error(EOF_OBJECT));
            if (*quote != '"') return std::unexpected(peek_error(KEY_MUST_BE_STRING));
            // The quote has just been seen, so this call can only skip a string and does not nest
            // further.
            if (auto key = ignore_value(); !key) return key;
            if (auto c = colon(); !c) return c;
          }
          // After a comma a member is required. `[1,]` therefore gives an expected value here,
          // where any_value() says trailing comma; `{"a":1,}` likewise fails at the key check.
          if (auto member = ignore_value(); !member) return member;
          next = peek_nonspace();
          if (!next) return std::unexpected(peek_error(is_array ? EOF_LIST : EOF_OBJECT));
          if (*next == close) {
            ++index_;
            return {};
          }
          if (*next != ',') {
            return std::unexpected(
                peek_error(is_array ? EXPECTED_LIST_COMMA_OR_END : EXPECTED_OBJECT_COMMA_OR_END));
          }
          // Steps over the comma, after which the loop reads the next member.
          ++index_;
        }
      }();
      leave();
      return ret;
    }
    default:
      if (is_digit(*peek)) return ignore_number();
      return std::unexpected(peek_error(EXPECTED_VALUE));
  }
}

}  // namespace common::record::detail
