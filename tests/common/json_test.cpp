// Compact JSON text as the system writes it.
#include "common/json.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using nlohmann::json;

TEST(WriteCompact, LayoutAndEscaping) {
  const std::vector<std::pair<json, std::string>> cases = {
      {json{{"text", "ok"}}, R"({"text":"ok"})"},
      {json{{"b", 1}, {"a", {1, 2}}, {"c", json::object()}, {"d", json::array()}},
       R"({"a":[1,2],"b":1,"c":{},"d":[]})"},
      {json("q\"b\\s/\b\f\n\r\t\x01\x1f\x7f"), R"("q\"b\\s/\b\f\n\r\t\u0001\u001f)"
                                               "\x7f\""},
      {json("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"), "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\""},
      {json(std::string("a\0b", 3)), R"("a\u0000b")"},
      {json(nullptr), "null"},
      {json(true), "true"},
      {json(-5), "-5"},
      {json(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615"},
      {json(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
      {json(2000.0), "2000.0"},
      {json(std::nan("")), "null"},
      {json(std::numeric_limits<double>::infinity()), "null"},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(common::json::write_compact(value).value(), expected);
}

// The byte 0xFF never occurs in UTF-8. Keys and values fail with different messages, so the caller
// can tell which one was bad.
TEST(WriteCompact, RefusesInvalidUtf8) {
  EXPECT_EQ(common::json::write_compact(json{{"k", "a\xff"}}).error(), "string is not valid UTF-8");
  EXPECT_EQ(common::json::write_compact(json{{"\xff", 1}}).error(), "key is not valid UTF-8");
}

TEST(FloatText, ShortestDigitsWithPointOrExponent) {
  // Plain notation runs from 0.00001 up to 1e15; 1e-6 and 1e16 are the first cases here with an
  // exponent. The literal 9007199254740993.0 is already rounded to the even neighbour ending in
  // 992 before it is formatted.
  const std::vector<std::pair<double, std::string>> cases = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1.0, "1.0"},
      {-2.5, "-2.5"},
      {0.1, "0.1"},
      {1.0 / 3, "0.3333333333333333"},
      {123456.789, "123456.789"},
      {1e15, "1000000000000000.0"},
      {9007199254740993.0, "9007199254740992.0"},
      {1e16, "1e16"},
      {1.5e16, "1.5e16"},
      {1e21, "1e21"},
      {1e300, "1e300"},
      {1.7976931348623157e308, "1.7976931348623157e308"},
      {0.0001, "0.0001"},
      {0.00001, "0.00001"},
      {0.000012, "0.000012"},
      {1e-6, "1e-6"},
      {1.5e-7, "1.5e-7"},
      {5e-324, "5e-324"},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(common::json::float_text(value), expected) << value;
}

}  // namespace
