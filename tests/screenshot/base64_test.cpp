/*
 * Checks base64_encode against fixed pairs of input and text that cover every remainder of the
 * length modulo three, and against one long input whose text must stay on a single line.
 */
#include "tools/screenshot/base64.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane_client::tools::screenshot {
namespace {

std::vector<std::uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

TEST(Base64Test, EncodesWithStandardAlphabetAndPadding) {
  const struct {
    std::vector<std::uint8_t> input;
    std::string expected;
  } cases[] = {
      {{}, ""},
      {bytes_of("f"), "Zg=="},
      {bytes_of("fo"), "Zm8="},
      {bytes_of("foo"), "Zm9v"},
      {bytes_of("foob"), "Zm9vYg=="},
      {bytes_of("fooba"), "Zm9vYmE="},
      {bytes_of("foobar"), "Zm9vYmFy"},
      // The last two letters of the alphabet, which differ between alphabets.
      {{0xfb, 0xff, 0xbf}, "+/+/"},
      {{0x00, 0x10, 0x83, 0x10, 0x51, 0x87}, "ABCDEFGH"},
  };
  for (const auto& c : cases) EXPECT_EQ(base64_encode(c.input), c.expected);
}

TEST(Base64Test, WritesNoLineBreaksInLongText) {
  const std::vector<std::uint8_t> input(10000, 0xa5);
  const std::string text = base64_encode(input);
  // 10000 bytes make 3333 full groups of three and one byte over, so 3334 groups of four
  // characters: 13336, with no room for a line break.
  EXPECT_EQ(text.size(), 13336u);
  EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
}

}  // namespace
}  // namespace corvane_client::tools::screenshot
