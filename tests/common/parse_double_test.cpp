// Decimal text to double: correctly rounded, with the readers' handling of out-of-range values.
#include "common/parse_double.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

TEST(ParseDouble, NearestDoubleOrZeroOrNothing) {
  using limits = std::numeric_limits<double>;
  const std::string zeros(400, '0');
  const std::vector<std::pair<std::string, std::optional<double>>> cases = {
      // Shortest forms as Chrome writes them; two roundings land one unit off.
      {"0.9936527282127801", 0x1.fcc00ce682982p-1},
      {"123680.89337706643", 0x1.e320e4b45c035p+16},
      {"9007199254740993.0", 0x1p53},  // half-way: to the even neighbour
      {"-0", -0.0},
      {"0e99999999999999999999", 0.0},
      {"1.7976931348623158e308", limits::max()},
      {"2.5e-324", limits::denorm_min()},
      // Below the smallest double: a zero of the number's sign.
      {"2.4e-324", 0.0},
      {"1e-400", 0.0},
      {"-1e-400", -0.0},
      {"-1e-99999999999999999999", -0.0},
      {"0." + zeros + "1e70", 0.0},
      // Beyond the largest: nothing.
      {"1.7976931348623159e308", std::nullopt},
      {"1e400", std::nullopt},
      {"-1e400", std::nullopt},
      {"1e99999999999999999999", std::nullopt},
      {"1" + zeros + "e-50", std::nullopt},
      // Long texts whose exponent brings them back in range.
      {"1" + zeros + "e-300", 1e100},
      {"0." + zeros + "1e300", 1e-101},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text.size() > 40 ? text.substr(0, 40) + "..." : text);
    const auto value = common::parse_double(text);
    ASSERT_EQ(value.has_value(), expected.has_value());
    if (value) {
      EXPECT_EQ(std::bit_cast<std::uint64_t>(*value), std::bit_cast<std::uint64_t>(*expected)) << *value;
    }
  }
}

}  // namespace
