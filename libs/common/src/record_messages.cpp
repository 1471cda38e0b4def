/*
 * Builds the wording of the record reader's errors and converts parsed numbers to the integer and
 * float types of members. The describe() overloads say what was found, and invalid_type(),
 * invalid_value() and the like combine that with what was expected. The to_ functions choose
 * between these two: a float given for an integer has the wrong type, while an integer that does
 * not fit has the wrong value. Errors leave here without a position, which a reader over text can
 * add later.
 */
#include "common/record.hpp"

#include "common/json.hpp"
#include "common/utf8.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

// What the record reader says about the values it finds, and the conversions of numbers to
// member types that decide what it says.
namespace common::record::detail {
namespace {

// Characters that a quoted string in a message shows as an escape: controls, separators,
// format and private-use characters, noncharacters, unassigned planes and combining marks.
bool shown_escaped(char32_t c) {
  // Covers the C0 controls, DEL, the C1 controls and the no-break space U+00A0.
  if (c < 0x20 || (c >= 0x7F && c <= 0xA0)) return true;
  // Printable ASCII is by far the commonest input and skips the table. The quote and backslash
  // were already handled by debug_quoted().
  if (c < 0x7F) return false;
  constexpr std::pair<char32_t, char32_t> RANGES[] = {
      {0xAD, 0xAD},       {0x300, 0x36F},     {0x600, 0x605},     {0x61C, 0x61C},      {0x6DD, 0x6DD},
      {0x70F, 0x70F},     {0x890, 0x891},     {0x8E2, 0x8E2},     {0x1680, 0x1680},    {0x180E, 0x180E},
      {0x1AB0, 0x1AFF},   {0x1DC0, 0x1DFF},   {0x2000, 0x200F},   {0x2028, 0x202F},    {0x205F, 0x206F},
      {0x20D0, 0x20FF},   {0x3000, 0x3000},   {0xD800, 0xF8FF},   {0xFDD0, 0xFDEF},    {0xFE00, 0xFE0F},
      {0xFE20, 0xFE2F},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD},  {0x110CD, 0x110CD},
      {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0x323B0, 0x10FFFF},
  };
  // The last two code points of each plane are noncharacters; U+1FFFE and U+1FFFF both give 0xFFFE
  // under this mask.
  if ((c & 0xFFFE) == 0xFFFE) return true;
  return std::any_of(std::begin(RANGES), std::end(RANGES),
                     [c](const auto& r) { return c >= r.first && c <= r.second; });
}

// A string in double quotes with debug escapes, as messages show found strings.
std::string debug_quoted(std::string_view s) {
  std::string out = "\"";
  // The loop has no step of its own: next_scalar() moves `i` past the character, which is why
  // `continue` inside the switch goes on with the next one.
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t start = i;
    const char32_t c = utf8::next_scalar(s, i);
    const auto bytes = s.substr(start, i - start);
    switch (c) {
      case U'\0': out += "\\0"; continue;
      case U'\t': out += "\\t"; continue;
      case U'\r': out += "\\r"; continue;
      case U'\n': out += "\\n"; continue;
      case U'\\': out += "\\\\"; continue;
      case U'"': out += "\\\""; continue;
      default: break;
    }
    if (shown_escaped(c))
      out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
    else
      out += bytes;
  }
  out += '"';
  return out;
}

}  // namespace

std::string describe_string(std::string_view text) { return "string " + debug_quoted(text); }

Error invalid_type(std::string_view found, std::string_view expected) {
  // No position is known here; TextReader::positioned() fills it in.
  return {fmt::format("invalid type: {}, expected {}", found, expected), std::nullopt};
}

Error invalid_value(std::string_view found, std::string_view expected) {
  return {fmt::format("invalid value: {}, expected {}", found, expected), std::nullopt};
}

Error invalid_length(std::size_t length, std::string_view expected) {
  return {fmt::format("invalid length {}, expected {}", length, expected), std::nullopt};
}

Error missing_field(std::string_view name) { return {fmt::format("missing field `{}`", name), std::nullopt}; }

Error duplicate_field(std::string_view name) {
  return {fmt::format("duplicate field `{}`", name), std::nullopt};
}

std::string expecting_struct(std::string_view name, std::size_t field_count) {
  // The count decides the plural: `with 1 element`, but `with 0 elements` and `with 2 elements`.
  return fmt::format("struct {} with {} element{}", name, field_count, field_count == 1 ? "" : "s");
}

std::string describe(const Number& n) {
  switch (n.kind) {
    case Number::Kind::positive: return fmt::format("integer `{}`", n.positive);
    case Number::Kind::negative: return fmt::format("integer `{}`", n.negative);
    case Number::Kind::floating: break;
  }
  // float_text() keeps a fraction on whole floats, so 1.0 is shown as `1.0` and cannot be mistaken
  // for an integer.
  return fmt::format("floating point `{}`", json::float_text(n.floating));
}

// Gives nothing for a value that is not a number, so callers must test the result unless they have
// checked the type.
std::optional<Number> json_number(const nlohmann::json& value) {
  using Type = nlohmann::json::value_t;
  switch (value.type()) {
    case Type::number_unsigned:
      return Number{.kind = Number::Kind::positive, .positive = value.get<std::uint64_t>()};
    case Type::number_integer: {
      const auto i = value.get<std::int64_t>();
      // A signed value that is not negative is stored as positive. A 5 held as signed and a 5 held
      // as unsigned then convert and read alike.
      if (i >= 0) return Number{.kind = Number::Kind::positive, .positive = static_cast<std::uint64_t>(i)};
      return Number{.kind = Number::Kind::negative, .negative = i};
    }
    case Type::number_float: return Number{.kind = Number::Kind::floating, .floating = value.get<double>()};
    default: return std::nullopt;
  }
}

// The words for null, booleans, arrays and objects match those of TextReader::invalid_type_here(),
// so both sources give the same messages. Keep them in step.
std::string describe(const nlohmann::json& value) {
  using Type = nlohmann::json::value_t;
  switch (value.type()) {
    case Type::boolean: return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Type::number_integer:
    case Type::number_unsigned:
    // The three number cases are the ones json_number() accepts, so the dereference holds.
    case Type::number_float: return describe(*json_number(value));
    case Type::string: return describe_string(value.get_ref<const std::string&>());
    case Type::array: return "sequence";
    case Type::object: return "map";
    case Type::binary: return "byte array";
    case Type::null:
    case Type::discarded: break;
  }
  return "null";
}

// 4294967295 is the largest value accepted. 4294967296 and -1 are invalid values, and 1.0 is an
// invalid type even though it is whole.
Result<std::uint32_t> to_u32(const Number& n, std::string_view expected) {
  if (n.kind == Number::Kind::positive && n.positive <= std::numeric_limits<std::uint32_t>::max())
    return static_cast<std::uint32_t>(n.positive);
  if (n.kind == Number::Kind::floating) return std::unexpected(invalid_type(describe(n), expected));
  return std::unexpected(invalid_value(describe(n), expected));
}

Result<std::uint64_t> to_u64(const Number& n, std::string_view expected) {
  // A positive number is already held in 64 unsigned bits, so no range test is needed.
  if (n.kind == Number::Kind::positive) return n.positive;
  if (n.kind == Number::Kind::floating) return std::unexpected(invalid_type(describe(n), expected));
  return std::unexpected(invalid_value(describe(n), expected));
}

Result<std::int64_t> to_i64(const Number& n, std::string_view expected) {
  switch (n.kind) {
    case Number::Kind::negative: return n.negative;
    case Number::Kind::positive:
      // The limit is cast to unsigned so that the comparison does not mix signs.
      // 9223372036854775807 passes; one more is an invalid value.
      if (n.positive <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return static_cast<std::int64_t>(n.positive);
      return std::unexpected(invalid_value(describe(n), expected));
    case Number::Kind::floating: break;
  }
  return std::unexpected(invalid_type(describe(n), expected));
}

// Accepts any number and cannot fail, but integers beyond 2^53 may be rounded: 9007199254740993
// becomes 9007199254740992.
double to_f64(const Number& n) {
  switch (n.kind) {
    case Number::Kind::positive: return static_cast<double>(n.positive);
    case Number::Kind::negative: return static_cast<double>(n.negative);
    case Number::Kind::floating: break;
  }
  return n.floating;
}

}  // namespace common::record::detail
