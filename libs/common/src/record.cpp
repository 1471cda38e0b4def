#include "common/record.hpp"

#include "common/json.hpp"
#include "common/parse_double.hpp"
#include "common/utf8.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

namespace common::record {

std::string Error::text() const {
  if (!position) return message;
  return fmt::format("{} at line {} column {}", message, position->first, position->second);
}

namespace detail {
namespace {

constexpr std::string_view kEofValue = "EOF while parsing a value";
constexpr std::string_view kEofList = "EOF while parsing a list";
constexpr std::string_view kEofObject = "EOF while parsing an object";
constexpr std::string_view kEofString = "EOF while parsing a string";
constexpr std::string_view kExpectedColon = "expected `:`";
constexpr std::string_view kExpectedListCommaOrEnd = "expected `,` or `]`";
constexpr std::string_view kExpectedObjectCommaOrEnd = "expected `,` or `}`";
constexpr std::string_view kExpectedIdent = "expected ident";
constexpr std::string_view kExpectedValue = "expected value";
constexpr std::string_view kInvalidEscape = "invalid escape";
constexpr std::string_view kInvalidNumber = "invalid number";
constexpr std::string_view kNumberOutOfRange = "number out of range";
constexpr std::string_view kInvalidCodePoint = "invalid unicode code point";
constexpr std::string_view kControlCharacter =
    "control character (\\u0000-\\u001F) found while parsing a string";
constexpr std::string_view kKeyMustBeString = "key must be a string";
constexpr std::string_view kLoneLeadingSurrogate = "lone leading surrogate in hex escape";
constexpr std::string_view kTrailingComma = "trailing comma";
constexpr std::string_view kTrailingCharacters = "trailing characters";
constexpr std::string_view kUnexpectedEndOfHexEscape = "unexpected end of hex escape";
constexpr std::string_view kRecursionLimit = "recursion limit exceeded";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Whether significand * 10 + digit would pass `max`.
template <class T>
bool overflows(T significand, T digit, T max) {
  return significand >= max / 10 && (significand > max / 10 || digit > max % 10);
}

// Characters that a quoted string in a message shows as an escape: controls, separators,
// format and private-use characters, noncharacters, unassigned planes and combining marks.
bool shown_escaped(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c <= 0xA0)) return true;
  if (c < 0x7F) return false;
  constexpr std::pair<char32_t, char32_t> ranges[] = {
      {0xAD, 0xAD},         {0x300, 0x36F},       {0x600, 0x605},       {0x61C, 0x61C},
      {0x6DD, 0x6DD},       {0x70F, 0x70F},       {0x890, 0x891},       {0x8E2, 0x8E2},
      {0x1680, 0x1680},     {0x180E, 0x180E},     {0x1AB0, 0x1AFF},     {0x1DC0, 0x1DFF},
      {0x2000, 0x200F},     {0x2028, 0x202F},     {0x205F, 0x206F},     {0x20D0, 0x20FF},
      {0x3000, 0x3000},     {0xD800, 0xF8FF},     {0xFDD0, 0xFDEF},     {0xFE00, 0xFE0F},
      {0xFE20, 0xFE2F},     {0xFEFF, 0xFEFF},     {0xFFF9, 0xFFFB},     {0x110BD, 0x110BD},
      {0x110CD, 0x110CD},   {0x13430, 0x1343F},   {0x1BCA0, 0x1BCA3},   {0x1D173, 0x1D17A},
      {0x323B0, 0x10FFFF},
  };
  if ((c & 0xFFFE) == 0xFFFE) return true;
  return std::any_of(std::begin(ranges), std::end(ranges),
                     [c](const auto& r) { return c >= r.first && c <= r.second; });
}

// A string in double quotes with debug escapes, as messages show found strings.
std::string debug_quoted(std::string_view s) {
  std::string out = "\"";
  for (std::size_t i = 0; i < s.size();) {
    const auto lead = static_cast<unsigned char>(s[i]);
    const std::size_t n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    const auto bytes = s.substr(i, n);
    char32_t c = n == 1 ? lead : lead & (0x7F >> n);
    for (std::size_t k = 1; k < bytes.size(); ++k) c = (c << 6) | (static_cast<unsigned char>(bytes[k]) & 0x3F);
    i += n;
    switch (c) {
      case U'\0': out += "\\0"; continue;
      case U'\t': out += "\\t"; continue;
      case U'\r': out += "\\r"; continue;
      case U'\n': out += "\\n"; continue;
      case U'\\': out += "\\\\"; continue;
      case U'"': out += "\\\""; continue;
      default: break;
    }
    if (shown_escaped(c)) out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
    else out += bytes;
  }
  out += '"';
  return out;
}

std::optional<int> hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return std::nullopt;
}

}  // namespace

Error invalid_type(std::string_view found, std::string_view expected) {
  return {fmt::format("invalid type: {}, expected {}", found, expected), std::nullopt};
}

Error invalid_value(std::string_view found, std::string_view expected) {
  return {fmt::format("invalid value: {}, expected {}", found, expected), std::nullopt};
}

Error invalid_length(std::size_t length, std::string_view expected) {
  return {fmt::format("invalid length {}, expected {}", length, expected), std::nullopt};
}

Error missing_field(std::string_view name) {
  return {fmt::format("missing field `{}`", name), std::nullopt};
}

Error duplicate_field(std::string_view name) {
  return {fmt::format("duplicate field `{}`", name), std::nullopt};
}

std::string expecting_struct(std::string_view name, std::size_t field_count) {
  return fmt::format("struct {} with {} element{}", name, field_count, field_count == 1 ? "" : "s");
}

std::string describe(const Number& n) {
  switch (n.kind) {
    case Number::Kind::positive: return fmt::format("integer `{}`", n.positive);
    case Number::Kind::negative: return fmt::format("integer `{}`", n.negative);
    case Number::Kind::floating: break;
  }
  return fmt::format("floating point `{}`", json::float_text(n.floating));
}

std::optional<Number> json_number(const nlohmann::json& value) {
  using Type = nlohmann::json::value_t;
  switch (value.type()) {
    case Type::number_unsigned:
      return Number{.kind = Number::Kind::positive, .positive = value.get<std::uint64_t>()};
    case Type::number_integer: {
      const auto i = value.get<std::int64_t>();
      if (i >= 0) return Number{.kind = Number::Kind::positive, .positive = static_cast<std::uint64_t>(i)};
      return Number{.kind = Number::Kind::negative, .negative = i};
    }
    case Type::number_float:
      return Number{.kind = Number::Kind::floating, .floating = value.get<double>()};
    default:
      return std::nullopt;
  }
}

std::string describe(const nlohmann::json& value) {
  using Type = nlohmann::json::value_t;
  switch (value.type()) {
    case Type::boolean: return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Type::number_integer:
    case Type::number_unsigned:
    case Type::number_float: return describe(*json_number(value));
    case Type::string: return "string " + debug_quoted(value.get_ref<const std::string&>());
    case Type::array: return "sequence";
    case Type::object: return "map";
    case Type::binary: return "byte array";
    case Type::null:
    case Type::discarded: break;
  }
  return "null";
}

Result<std::uint32_t> to_u32(const Number& n, std::string_view expected) {
  if (n.kind == Number::Kind::positive && n.positive <= std::numeric_limits<std::uint32_t>::max())
    return static_cast<std::uint32_t>(n.positive);
  if (n.kind == Number::Kind::floating) return std::unexpected(invalid_type(describe(n), expected));
  return std::unexpected(invalid_value(describe(n), expected));
}

Result<std::uint64_t> to_u64(const Number& n, std::string_view expected) {
  if (n.kind == Number::Kind::positive) return n.positive;
  if (n.kind == Number::Kind::floating) return std::unexpected(invalid_type(describe(n), expected));
  return std::unexpected(invalid_value(describe(n), expected));
}

Result<std::int64_t> to_i64(const Number& n, std::string_view expected) {
  switch (n.kind) {
    case Number::Kind::negative: return n.negative;
    case Number::Kind::positive:
      if (n.positive <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return static_cast<std::int64_t>(n.positive);
      return std::unexpected(invalid_value(describe(n), expected));
    case Number::Kind::floating: break;
  }
  return std::unexpected(invalid_type(describe(n), expected));
}

double to_f64(const Number& n) {
  switch (n.kind) {
    case Number::Kind::positive: return static_cast<double>(n.positive);
    case Number::Kind::negative: return static_cast<double>(n.negative);
    case Number::Kind::floating: break;
  }
  return n.floating;
}

// ---------------------------------------------------------------------------------------------
// TextReader

std::pair<std::size_t, std::size_t> TextReader::position_of(std::size_t index) const {
  const auto before = text_.substr(0, index);
  const auto last_newline = before.rfind('\n');
  const std::size_t line_start = last_newline == std::string_view::npos ? 0 : last_newline + 1;
  const auto lines = static_cast<std::size_t>(std::count(before.begin(), before.begin() + line_start, '\n'));
  return {lines + 1, index - line_start};
}

Error TextReader::error(std::string_view message) const {
  return {std::string(message), position_of(index_)};
}

Error TextReader::peek_error(std::string_view message) const {
  return {std::string(message), position_of(std::min(text_.size(), index_ + 1))};
}

Error TextReader::positioned(Error error) const {
  if (!error.position) error.position = position_of(index_);
  return error;
}

std::optional<char> TextReader::peek_nonspace() {
  while (index_ < text_.size()) {
    const char c = text_[index_];
    if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return c;
    ++index_;
  }
  return std::nullopt;
}

Result<void> TextReader::ident(std::string_view rest) {
  for (char expected : rest) {
    if (index_ >= text_.size()) return std::unexpected(error(kEofValue));
    if (text_[index_++] != expected) return std::unexpected(error(kExpectedIdent));
  }
  return {};
}

Error TextReader::invalid_type_here(std::string_view expected) {
  const char c = index_ < text_.size() ? text_[index_] : '\0';
  std::string found;
  if (c == 'n' || c == 't' || c == 'f') {
    ++index_;
    const auto rest = c == 'n' ? "ull" : c == 't' ? "rue" : "alse";
    if (auto matched = ident(rest); !matched) return matched.error();
    found = c == 'n' ? "null" : c == 't' ? "boolean `true`" : "boolean `false`";
  } else if (c == '-' || is_digit(c)) {
    if (c == '-') ++index_;
    auto number = parse_integer(c != '-');
    if (!number) return number.error();
    found = describe(*number);
  } else if (c == '"') {
    ++index_;
    std::string s;
    if (auto parsed = parse_string(s); !parsed) return parsed.error();
    found = "string " + debug_quoted(s);
  } else if (c == '[') {
    found = "sequence";
  } else if (c == '{') {
    found = "map";
  } else {
    return peek_error(kExpectedValue);
  }
  return positioned(invalid_type(found, expected));
}

Result<std::string> TextReader::string_value(std::string_view expected) {
  auto peek = peek_nonspace();
  if (!peek) return std::unexpected(peek_error(kEofValue));
  if (*peek != '"') return std::unexpected(invalid_type_here(expected));
  ++index_;
  std::string out;
  if (auto parsed = parse_string(out); !parsed) return std::unexpected(parsed.error());
  return out;
}

Result<bool> TextReader::bool_value(std::string_view expected) {
  auto peek = peek_nonspace();
  if (!peek) return std::unexpected(peek_error(kEofValue));
  if (*peek != 't' && *peek != 'f') return std::unexpected(invalid_type_here(expected));
  ++index_;
  if (auto matched = ident(*peek == 't' ? "rue" : "alse"); !matched)
    return std::unexpected(matched.error());
  return *peek == 't';
}

Result<Number> TextReader::number_value(std::string_view expected) {
  auto peek = peek_nonspace();
  if (!peek) return std::unexpected(peek_error(kEofValue));
  if (*peek == '-') {
    ++index_;
    return parse_integer(false);
  }
  if (is_digit(*peek)) return parse_integer(true);
  return std::unexpected(invalid_type_here(expected));
}

Result<bool> TextReader::null_value() {
  if (peek_nonspace() != 'n') return false;
  ++index_;
  if (auto matched = ident("ull"); !matched) return std::unexpected(matched.error());
  return true;
}

Result<void> TextReader::enter() {
  if (--remaining_depth_ == 0) {
    ++remaining_depth_;
    return std::unexpected(peek_error(kRecursionLimit));
  }
  return {};
}

Result<void> TextReader::end_seq() {
  auto peek = peek_nonspace();
  if (!peek) return std::unexpected(peek_error(kEofList));
  if (*peek == ']') {
    ++index_;
    return {};
  }
  if (*peek == ',') {
    ++index_;
    if (peek_nonspace() == ']') return std::unexpected(peek_error(kTrailingComma));
  }
  return std::unexpected(peek_error(kTrailingCharacters));
}

Result<void> TextReader::end_map() {
  auto peek = peek_nonspace();
  if (!peek) return std::unexpected(peek_error(kEofObject));
  if (*peek == '}') {
    ++index_;
    return {};
  }
  return std::unexpected(peek_error(*peek == ',' ? kTrailingComma : kTrailingCharacters));
}

Result<void> TextReader::end() {
  if (peek_nonspace()) return std::unexpected(peek_error(kTrailingCharacters));
  return {};
}

Result<bool> TextReader::next_element(bool& first) {
  auto peek = peek_nonspace();
  if (!peek) return std::unexpected(peek_error(kEofList));
  if (*peek == ']') return false;
  if (*peek == ',' && !first) {
    ++index_;
    peek = peek_nonspace();
  } else if (first) {
    first = false;
  } else {
    return std::unexpected(peek_error(kExpectedListCommaOrEnd));
  }
  if (!peek) return std::unexpected(peek_error(kEofValue));
  if (*peek == ']') return std::unexpected(peek_error(kTrailingComma));
  return true;
}

Result<std::optional<std::string>> TextReader::next_key(bool& first) {
  auto peek = peek_nonspace();
  if (!peek) return std::unexpected(peek_error(kEofObject));
  if (*peek == '}') return std::nullopt;
  if (*peek == ',' && !first) {
    ++index_;
    peek = peek_nonspace();
  } else if (first) {
    first = false;
  } else {
    return std::unexpected(peek_error(kExpectedObjectCommaOrEnd));
  }
  if (!peek) return std::unexpected(peek_error(kEofValue));
  if (*peek == '}') return std::unexpected(peek_error(kTrailingComma));
  if (*peek != '"') return std::unexpected(peek_error(kKeyMustBeString));
  ++index_;
  std::string key;
  if (auto parsed = parse_string(key); !parsed) return std::unexpected(parsed.error());
  return key;
}

Result<void> TextReader::colon() {
  auto peek = peek_nonspace();
  if (!peek) return std::unexpected(peek_error(kEofObject));
  if (*peek != ':') return std::unexpected(peek_error(kExpectedColon));
  ++index_;
  return {};
}

// Strings -------------------------------------------------------------------------------------

Result<void> TextReader::parse_string(std::string& out) {
  const std::size_t begin = out.size();
  std::size_t run = index_;
  while (true) {
    while (index_ < text_.size()) {
      const auto c = static_cast<unsigned char>(text_[index_]);
      if (c == '"' || c == '\\' || c < 0x20) break;
      ++index_;
    }
    if (index_ == text_.size()) return std::unexpected(error(kEofString));
    const char c = text_[index_];
    out.append(text_.substr(run, index_ - run));
    ++index_;
    if (c == '"') break;
    if (c != '\\') return std::unexpected(error(kControlCharacter));
    if (auto escaped = parse_escape(out); !escaped) return escaped;
    run = index_;
  }
  if (!utf8::is_valid(std::string_view(out).substr(begin))) return std::unexpected(error(kInvalidCodePoint));
  return {};
}

Result<std::uint16_t> TextReader::hex_escape() {
  if (text_.size() - index_ < 4) {
    index_ = text_.size();
    return std::unexpected(error(kEofString));
  }
  std::uint16_t n = 0;
  bool valid = true;
  for (int k = 0; k < 4; ++k) {
    const auto digit = hex_digit(text_[index_ + k]);
    valid = valid && digit;
    n = static_cast<std::uint16_t>((n << 4) | digit.value_or(0));
  }
  index_ += 4;
  if (!valid) return std::unexpected(error(kInvalidEscape));
  return n;
}

Result<void> TextReader::parse_escape(std::string& out) {
  if (index_ >= text_.size()) return std::unexpected(error(kEofString));
  switch (text_[index_++]) {
    case '"': out.push_back('"'); return {};
    case '\\': out.push_back('\\'); return {};
    case '/': out.push_back('/'); return {};
    case 'b': out.push_back('\b'); return {};
    case 'f': out.push_back('\f'); return {};
    case 'n': out.push_back('\n'); return {};
    case 'r': out.push_back('\r'); return {};
    case 't': out.push_back('\t'); return {};
    case 'u': break;
    default: return std::unexpected(error(kInvalidEscape));
  }
  auto first = hex_escape();
  if (!first) return std::unexpected(first.error());
  const std::uint16_t n1 = *first;
  if (n1 >= 0xDC00 && n1 <= 0xDFFF) return std::unexpected(error(kLoneLeadingSurrogate));
  if (n1 < 0xD800 || n1 > 0xDBFF) {
    utf8::append(out, n1);
    return {};
  }
  for (char expected : {'\\', 'u'}) {
    if (index_ >= text_.size()) return std::unexpected(error(kEofString));
    if (text_[index_++] != expected) return std::unexpected(error(kUnexpectedEndOfHexEscape));
  }
  auto second = hex_escape();
  if (!second) return std::unexpected(second.error());
  const std::uint16_t n2 = *second;
  if (n2 < 0xDC00 || n2 > 0xDFFF) return std::unexpected(error(kLoneLeadingSurrogate));
  utf8::append(out, ((static_cast<char32_t>(n1 - 0xD800) << 10) | (n2 - 0xDC00)) + 0x10000);
  return {};
}

// Numbers -------------------------------------------------------------------------------------

// After the sign: integers that fit 64 bits keep their kind; every other number is a float,
// converted from its whole text once its grammar is checked.
Result<Number> TextReader::parse_integer(bool positive) {
  const std::size_t start = index_ - (positive ? 0 : 1);
  if (index_ >= text_.size()) return std::unexpected(error(kEofValue));
  const char first = text_[index_++];
  if (first == '0') {
    if (index_ < text_.size() && is_digit(text_[index_])) return std::unexpected(peek_error(kInvalidNumber));
  } else if (!is_digit(first)) {
    return std::unexpected(error(kInvalidNumber));
  }
  std::uint64_t significand = static_cast<std::uint64_t>(first - '0');
  bool fits = true;
  for (; index_ < text_.size() && is_digit(text_[index_]); ++index_) {
    const auto digit = static_cast<std::uint64_t>(text_[index_] - '0');
    fits = fits && !overflows(significand, digit, std::numeric_limits<std::uint64_t>::max());
    if (fits) significand = significand * 10 + digit;
  }
  const char c = index_ < text_.size() ? text_[index_] : '\0';
  if (!fits || c == '.' || c == 'e' || c == 'E') {
    auto f = parse_float(start);
    if (!f) return std::unexpected(f.error());
    return Number{.kind = Number::Kind::floating, .floating = *f};
  }
  if (positive) return Number{.kind = Number::Kind::positive, .positive = significand};
  // Two's-complement negation: "-0" and values below the signed range become floats.
  const auto negated = static_cast<std::int64_t>(0 - significand);
  if (negated >= 0) return Number{.kind = Number::Kind::floating, .floating = -static_cast<double>(significand)};
  return Number{.kind = Number::Kind::negative, .negative = negated};
}

// After the integer digits of the number that begins at `start`: its fraction and exponent.
Result<double> TextReader::parse_float(std::size_t start) {
  if (index_ < text_.size() && text_[index_] == '.') {
    const std::size_t digits = ++index_;
    while (index_ < text_.size() && is_digit(text_[index_])) ++index_;
    if (index_ == digits) return std::unexpected(peek_error(index_ < text_.size() ? kInvalidNumber : kEofValue));
  }
  if (index_ < text_.size() && (text_[index_] == 'e' || text_[index_] == 'E')) {
    const std::size_t mantissa_end = index_++;
    bool positive_exp = true;
    if (index_ < text_.size() && (text_[index_] == '+' || text_[index_] == '-')) positive_exp = text_[index_++] == '+';
    if (index_ >= text_.size()) return std::unexpected(error(kEofValue));
    const char first = text_[index_++];
    if (!is_digit(first)) return std::unexpected(error(kInvalidNumber));
    // A nonzero value whose exponent passes 32 bits is out of range: said where that is seen.
    const bool nonzero = text_.substr(start, mantissa_end - start).find_first_of("123456789") != std::string_view::npos;
    std::int32_t exp = first - '0';
    bool exp_fits = true;
    while (index_ < text_.size() && is_digit(text_[index_])) {
      const std::int32_t digit = text_[index_++] - '0';
      exp_fits = exp_fits && !overflows(exp, digit, std::numeric_limits<std::int32_t>::max());
      if (exp_fits) exp = exp * 10 + digit;
      else if (positive_exp && nonzero) return std::unexpected(error(kNumberOutOfRange));
    }
  }
  const auto value = common::parse_double(text_.substr(start, index_ - start));
  if (!value) return std::unexpected(error(kNumberOutOfRange));
  return *value;
}

// Values --------------------------------------------------------------------------------------

Result<nlohmann::json> TextReader::any_value() {
  auto peek = peek_nonspace();
  if (!peek) return std::unexpected(peek_error(kEofValue));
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
      if (auto entered = enter(); !entered) return std::unexpected(entered.error());
      ++index_;
      auto array = nlohmann::json::array();
      auto& items = array.get_ref<nlohmann::json::array_t&>();
      Result<void> ret;
      bool first = true;
      while (true) {
        auto more = next_element(first);
        if (!more) { ret = std::unexpected(std::move(more.error())); break; }
        if (!*more) break;
        auto item = any_value();
        if (!item) { ret = std::unexpected(std::move(item.error())); break; }
        items.push_back(std::move(*item));
      }
      leave();
      if (!ret) return std::unexpected(std::move(ret.error()));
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
        if (!key) { ret = std::unexpected(std::move(key.error())); break; }
        if (!*key) break;
        if (auto c = colon(); !c) { ret = std::move(c); break; }
        auto member = any_value();
        if (!member) { ret = std::unexpected(std::move(member.error())); break; }
        members.insert_or_assign(std::move(**key), std::move(*member));
      }
      leave();
      if (!ret) return std::unexpected(std::move(ret.error()));
      if (auto closed = end_map(); !closed) return std::unexpected(closed.error());
      return object;
    }
    default:
      break;
  }
  if (*peek != '-' && !is_digit(*peek)) return std::unexpected(peek_error(kExpectedValue));
  if (*peek == '-') ++index_;
  auto number = parse_integer(*peek != '-');
  if (!number) return std::unexpected(number.error());
  switch (number->kind) {
    case Number::Kind::positive: return nlohmann::json(number->positive);
    case Number::Kind::negative: return nlohmann::json(number->negative);
    case Number::Kind::floating: break;
  }
  return nlohmann::json(number->floating);
}

// Skipping checks the grammar only: numbers are not converted and escapes are not decoded.
Result<void> TextReader::ignore_number() {
  if (index_ >= text_.size()) return std::unexpected(error(kInvalidNumber));
  const char first = text_[index_++];
  if (first == '0') {
    if (index_ < text_.size() && is_digit(text_[index_])) return std::unexpected(peek_error(kInvalidNumber));
  } else if (is_digit(first)) {
    while (index_ < text_.size() && is_digit(text_[index_])) ++index_;
  } else {
    return std::unexpected(error(kInvalidNumber));
  }
  if (index_ < text_.size() && text_[index_] == '.') {
    ++index_;
    const std::size_t digits = index_;
    while (index_ < text_.size() && is_digit(text_[index_])) ++index_;
    if (index_ == digits) return std::unexpected(peek_error(kInvalidNumber));
  }
  if (index_ < text_.size() && (text_[index_] == 'e' || text_[index_] == 'E')) {
    ++index_;
    if (index_ < text_.size() && (text_[index_] == '+' || text_[index_] == '-')) ++index_;
    if (index_ >= text_.size()) return std::unexpected(error(kInvalidNumber));
    if (!is_digit(text_[index_++])) return std::unexpected(error(kInvalidNumber));
    while (index_ < text_.size() && is_digit(text_[index_])) ++index_;
  }
  return {};
}

Result<void> TextReader::ignore_value() {
  auto peek = peek_nonspace();
  if (!peek) return std::unexpected(peek_error(kEofValue));
  switch (*peek) {
    case 'n': ++index_; return ident("ull");
    case 't': ++index_; return ident("rue");
    case 'f': ++index_; return ident("alse");
    case '-': ++index_; return ignore_number();
    case '"': {
      ++index_;
      while (true) {
        while (index_ < text_.size()) {
          const auto c = static_cast<unsigned char>(text_[index_]);
          if (c == '"' || c == '\\' || c < 0x20) break;
          ++index_;
        }
        if (index_ == text_.size()) return std::unexpected(error(kEofString));
        const char c = text_[index_];
        if (c == '"') {
          ++index_;
          return {};
        }
        if (c != '\\') return std::unexpected(error(kControlCharacter));
        ++index_;
        if (index_ >= text_.size()) return std::unexpected(error(kEofString));
        const char escape = text_[index_++];
        if (escape == 'u') {
          if (auto hex = hex_escape(); !hex) return std::unexpected(hex.error());
        } else if (std::string_view("\"\\/bfnrt").find(escape) == std::string_view::npos) {
          return std::unexpected(error(kInvalidEscape));
        }
      }
    }
    case '[':
    case '{': {
      const bool is_array = *peek == '[';
      if (auto entered = enter(); !entered) return entered;
      ++index_;
      auto ret = [&]() -> Result<void> {
        const char close = is_array ? ']' : '}';
        auto next = peek_nonspace();
        if (!next) return std::unexpected(peek_error(is_array ? kEofList : kEofObject));
        if (*next == close) {
          ++index_;
          return {};
        }
        while (true) {
          if (!is_array) {
            auto quote = peek_nonspace();
            if (!quote) return std::unexpected(peek_error(kEofObject));
            if (*quote != '"') return std::unexpected(peek_error(kKeyMustBeString));
            if (auto key = ignore_value(); !key) return key;
            if (auto c = colon(); !c) return c;
          }
          if (auto member = ignore_value(); !member) return member;
          next = peek_nonspace();
          if (!next) return std::unexpected(peek_error(is_array ? kEofList : kEofObject));
          if (*next == close) {
            ++index_;
            return {};
          }
          if (*next != ',') {
            return std::unexpected(peek_error(is_array ? kExpectedListCommaOrEnd : kExpectedObjectCommaOrEnd));
          }
          ++index_;
        }
      }();
      leave();
      return ret;
    }
    default:
      if (is_digit(*peek)) return ignore_number();
      return std::unexpected(peek_error(kExpectedValue));
  }
}

}  // namespace detail

Result<nlohmann::json> parse_value(std::string_view json_text) {
  detail::TextReader reader(json_text);
  auto value = reader.any_value();
  if (!value) return value;
  if (auto end = reader.end(); !end) return std::unexpected(std::move(end.error()));
  return value;
}

}  // namespace common::record
