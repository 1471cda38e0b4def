#include "common/parse_double.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace common::detail {

// Too small and too large both need the leading nonzero digit hundreds of places away from
// the units, so the sign of that digit's power of ten tells them apart.
std::optional<double> zero_or_nothing(std::string_view text) {
  const std::string_view mantissa = text.substr(0, text.find_first_of("eE"));
  std::int64_t exponent = 0;
  if (mantissa.size() < text.size()) {
    std::string_view digits = text.substr(mantissa.size() + 1);
    if (digits.starts_with('+')) digits.remove_prefix(1);
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), exponent);
    // An exponent beyond 64 bits outweighs any number of digits.
    if (error == std::errc::result_out_of_range)
      exponent = digits.starts_with('-') ? std::numeric_limits<std::int64_t>::min()
                                         : std::numeric_limits<std::int64_t>::max();
  }
  const auto point = static_cast<std::int64_t>(std::min(mantissa.find('.'), mantissa.size()));
  const auto lead = static_cast<std::int64_t>(mantissa.find_first_of("123456789"));
  const std::int64_t power = lead < point ? point - lead - 1 : point - lead;
  if (exponent > -power) return std::nullopt;
  return text.starts_with('-') ? -0.0 : 0.0;
}

}  // namespace common::detail
