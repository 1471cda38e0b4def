#pragma once
// The lexical layer every JSON reader here shares: white space, the number grammar and its
// conversion, strings with their escapes and UTF-16 surrogate pairs. Each reader keeps its own
// policy (messages, positions, what it declines) on top of these. Inline: the quick trace
// reader runs them over every byte of traces of hundreds of megabytes.

#include "common/parse_double.hpp"
#include "common/utf8.hpp"

#include <array>
#include <bit>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>

namespace common::json_lexer {

inline bool is_space(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

inline const char* skip_space(const char* p, const char* end) {
  while (p != end && is_space(*p)) ++p;
  return p;
}

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

inline int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The UTF-16 code unit that the four hex digits at `p` spell; -1 when one is no hex digit.
inline int hex4(const char* p) {
  int unit = 0;
  for (int k = 0; k < 4; ++k) {
    const int digit = hex_digit(p[k]);
    if (digit < 0) return -1;
    unit = unit << 4 | digit;
  }
  return unit;
}

inline bool is_high_surrogate(std::uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
inline bool is_low_surrogate(std::uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }
inline bool is_surrogate(std::uint32_t unit) { return unit >= 0xD800 && unit <= 0xDFFF; }

inline char32_t combine_surrogates(std::uint32_t high, std::uint32_t low) {
  return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
}

// Numbers -------------------------------------------------------------------------------------

// A number's text, its grammar checked.
struct NumberText {
  const char* begin;
  const char* end;
  bool negative;
  bool integral;  // no fraction and no exponent
};

// Reads the number at `p`. On success `p` stands after it; on a fault `p` stands at the byte
// that breaks the grammar, which is `end` when the text stops too early.
inline bool scan_number(const char*& p, const char* end, NumberText& number) {
  const char* q = p;
  auto digits = [&] {
    while (q != end && is_digit(*q)) ++q;
  };
  auto fail = [&] {
    p = q;
    return false;
  };
  number.begin = q;
  number.negative = q != end && *q == '-';
  if (number.negative) ++q;
  if (q == end || !is_digit(*q)) return fail();
  if (*q++ == '0') {
    if (q != end && is_digit(*q)) return fail();
  } else {
    digits();
  }
  number.integral = true;
  if (q != end && *q == '.') {
    number.integral = false;
    ++q;
    if (q == end || !is_digit(*q)) return fail();
    digits();
  }
  if (q != end && (*q == 'e' || *q == 'E')) {
    number.integral = false;
    ++q;
    if (q != end && (*q == '+' || *q == '-')) ++q;
    if (q == end || !is_digit(*q)) return fail();
    digits();
  }
  number.end = p = q;
  return true;
}

// The magnitude of an integral number; nothing when it does not fit 64 bits.
inline std::optional<std::uint64_t> magnitude(const NumberText& number) {
  std::uint64_t value = 0;
  const auto [ptr, ec] = std::from_chars(number.begin + number.negative, number.end, value);
  if (ec != std::errc() || ptr != number.end) return std::nullopt;
  return value;
}

// The nearest double; nothing when the number is beyond the largest one.
inline std::optional<double> to_double(const NumberText& number) {
  // Integers of up to 15 digits are below 2^53 and convert exactly.
  constexpr std::ptrdiff_t EXACT_DIGITS = 15;
  if (number.integral && number.end - number.begin - number.negative <= EXACT_DIGITS) {
    const double value = static_cast<double>(*magnitude(number));
    return number.negative ? -value : value;
  }
  return parse_double(std::string_view(number.begin, number.end));
}

// A number as the readers keep it: integral numbers that fit stay integers (unsigned when not
// negative), every other number is a float. "-0" is a float, as no integer keeps its sign.
struct Number {
  enum class Kind { positive, negative, floating } kind;
  std::uint64_t positive = 0;
  std::int64_t negative = 0;
  double floating = 0;
};

// Nothing when the number is beyond the largest double.
inline std::optional<Number> classify(const NumberText& number) {
  if (number.integral) {
    if (const auto value = magnitude(number)) {
      if (!number.negative) return Number{.kind = Number::Kind::positive, .positive = *value};
      // Two's-complement negation: "-0" and values below the signed range stay floats.
      const auto negated = static_cast<std::int64_t>(0 - *value);
      if (negated < 0) return Number{.kind = Number::Kind::negative, .negative = negated};
    }
  }
  const auto value = to_double(number);
  if (!value) return std::nullopt;
  return Number{.kind = Number::Kind::floating, .floating = *value};
}

// Strings -------------------------------------------------------------------------------------

enum class StringFault : std::uint8_t {
  none,
  end_of_text,          // the text stops inside the string
  control_character,    // a raw byte below 0x20
  invalid_escape,       // an unknown escape, or a \u without four hex digits
  lone_surrogate,       // a low surrogate first, or a high one followed by no low one
  expected_low_escape,  // a high surrogate followed by something other than "\u"
};

// How \u escapes are checked: as UTF-16, surrogates in pairs, or only for their hex digits.
enum class Units { paired, unchecked };

// Bytes that end the plain run of a string: the quote, the backslash and control bytes.
inline constexpr std::array<bool, 256> STRING_STOPS = [] {
  std::array<bool, 256> stops{};
  for (int c = 0; c < 0x20; ++c) stops[c] = true;
  stops['"'] = stops['\\'] = true;
  return stops;
}();

// The first byte at or after `p` that ends a string's plain run. Strings are often long (URLs,
// stacks, pictures in traces) and the file tools escape whole files: eight bytes are tested at a
// time until a word holds a stop.
inline const char* plain_run_end(const char* p, const char* end) {
  static_assert(std::endian::native == std::endian::little, "the first byte is the lowest");
  constexpr std::uint64_t ONES = 0x0101010101010101u, HIGHS = 0x8080808080808080u;
  // Marks a zero byte of `w`, and maybe bytes after one: the lowest mark is always a true one.
  const auto zero_byte = [](std::uint64_t w) { return (w - ONES) & ~w & HIGHS; };
  for (std::uint64_t word; end - p >= 8; p += 8) {
    std::memcpy(&word, p, sizeof word);
    const std::uint64_t stops = zero_byte(word ^ ('"' * ONES)) | zero_byte(word ^ ('\\' * ONES)) |
                                ((word - 0x20 * ONES) & ~word & HIGHS);
    if (stops != 0) return p + (std::countr_zero(stops) >> 3);
  }
  while (p != end && !STRING_STOPS[static_cast<unsigned char>(*p)]) ++p;
  return p;
}

// After a backslash: reads one escape and appends what it stands for to `*out` when `out` is
// given. On a fault `p` stands after the offending byte or group of four hex digits, or at `end`.
template <Units units = Units::paired>
inline StringFault read_escape(const char*& p, const char* end, std::string* out) {
  char plain;
  if (p == end) return StringFault::end_of_text;
  switch (*p++) {
    case '"': plain = '"'; break;
    case '\\': plain = '\\'; break;
    case '/': plain = '/'; break;
    case 'b': plain = '\b'; break;
    case 'f': plain = '\f'; break;
    case 'n': plain = '\n'; break;
    case 'r': plain = '\r'; break;
    case 't': plain = '\t'; break;
    case 'u': {
      auto unit = [&](int& value) {
        if (end - p < 4) {
          p = end;
          return StringFault::end_of_text;
        }
        value = hex4(p);
        p += 4;
        return value < 0 ? StringFault::invalid_escape : StringFault::none;
      };
      int high;
      if (auto fault = unit(high); fault != StringFault::none) return fault;
      if constexpr (units == Units::unchecked) return StringFault::none;
      char32_t scalar = static_cast<char32_t>(high);
      if (is_low_surrogate(scalar)) return StringFault::lone_surrogate;
      if (is_high_surrogate(scalar)) {
        for (char expected : {'\\', 'u'}) {
          if (p == end) return StringFault::end_of_text;
          if (*p++ != expected) return StringFault::expected_low_escape;
        }
        int low;
        if (auto fault = unit(low); fault != StringFault::none) return fault;
        if (!is_low_surrogate(static_cast<std::uint32_t>(low))) return StringFault::lone_surrogate;
        scalar = combine_surrogates(scalar, static_cast<std::uint32_t>(low));
      }
      if (out) utf8::append(*out, scalar);
      return StringFault::none;
    }
    default: return StringFault::invalid_escape;
  }
  if (out) out->push_back(plain);
  return StringFault::none;
}

// After the opening quote: reads the string to after its closing quote and appends its text to
// `*out` when `out` is given. On a fault `p` stands as read_escape says, after a control byte,
// or at `end`. The bytes of the string are taken as they are; UTF-8 is the caller's concern.
template <Units units = Units::paired>
inline StringFault read_string(const char*& p, const char* end, std::string* out) {
  const char* q = p;
  const char* run = q;
  for (;;) {
    q = plain_run_end(q, end);
    if (q == end) {
      p = q;
      return StringFault::end_of_text;
    }
    if (out) out->append(run, q);
    const char c = *q++;
    if (c == '"') break;
    if (c != '\\') {
      p = q;
      return StringFault::control_character;
    }
    if (auto fault = read_escape<units>(q, end, out); fault != StringFault::none) {
      p = q;
      return fault;
    }
    run = q;
  }
  p = q;
  return StringFault::none;
}

}  // namespace common::json_lexer
