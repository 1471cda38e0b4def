#pragma once
// Decimal text to a 64-bit float, shared by every reader of JSON numbers so that one text
// always gives one value, whichever reader took it.

#include <charconv>
#include <optional>
#include <string_view>
#include <system_error>

namespace common {

namespace detail {
// For a number that from_chars finds out of range: a zero of its sign when it is too small,
// nothing when it is too large.
std::optional<double> zero_or_nothing(std::string_view text);
}  // namespace detail

// `text` is a JSON number, its grammar already checked. The value is the nearest double (ties
// to even). Magnitudes below the smallest double give a zero of the number's sign; nothing when
// the magnitude is beyond the largest double. Inline: the quick trace reader converts millions.
inline std::optional<double> parse_double(std::string_view text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error == std::errc::result_out_of_range) return detail::zero_or_nothing(text);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace common
