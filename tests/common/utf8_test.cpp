/*
 * Checks UTF-8 handling on raw byte strings: lossy decoding, validation, trimming and counting.
 * Inputs are written as hex escapes so that ill-formed sequences can be spelled out exactly. The
 * boundary cases sit on both sides of the limits UTF-8 sets: shortest encodings, the surrogate gap
 * and the last code point.
 */
#include "common/utf8.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// U+FFFD, the replacement character, encoded in UTF-8.
const std::string REPLACEMENT = "\xEF\xBF\xBD";

TEST(Utf8, LossyDecodingReplacesEachMaximalInvalidSubpart) {
  // One replacement stands for the longest prefix that could still have begun a valid sequence. E2
  // 82 lacks only its last byte, so it yields one; after E0 a second byte of 80 is never allowed,
  // so E0 and 80 yield one each. The literal "a\xFF" is split from "b" because b is a hex digit
  // and would be read into the escape.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain", "plain"},
      {"\xC3\xA9\xF0\x9F\x98\x80", "\xC3\xA9\xF0\x9F\x98\x80"},
      {"a\xFF"
       "b",
       "a" + REPLACEMENT + "b"},
      {"\xE2\x82", REPLACEMENT},                // truncated at the end
      {"\xF0\x9F\x98x", REPLACEMENT + "x"},     // truncated before ASCII
      {"\xE0\x80", REPLACEMENT + REPLACEMENT},  // overlong lead
      {"\xC0\xAF", REPLACEMENT + REPLACEMENT},
      {"\xED\xA0\x80", REPLACEMENT + REPLACEMENT + REPLACEMENT},                    // surrogate
      {"\xF4\x90\x80\x80", REPLACEMENT + REPLACEMENT + REPLACEMENT + REPLACEMENT},  // past U+10FFFF
      {"\x80\x80", REPLACEMENT + REPLACEMENT},
      {std::string("\0\xF5", 2), std::string("\0", 1) + REPLACEMENT},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(common::utf8::decode_lossy(input), expected);
}

TEST(Utf8, Validity) {
  EXPECT_TRUE(common::utf8::is_valid(""));
  // The last four bytes encode U+10FFFF, the highest code point; F4 90 80 80 below is the first
  // value past it.
  EXPECT_TRUE(common::utf8::is_valid("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF"));
  for (std::string bad : {"\xFF", "\xC3", "\xE0\x9F\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xC1\x81"})
    EXPECT_FALSE(common::utf8::is_valid(bad)) << bad;
}

// Each class of ill-formed sequence is found wherever it stands after ASCII, which is skipped
// in blocks.
TEST(Utf8, ValidityAfterAsciiOfAnyLength) {
  const std::vector<std::pair<std::string, bool>> sequences = {
      {"\xC3\xA9", true},
      {"\xE2\x82\xAC", true},
      {"\xED\x9F\xBF", true},
      {"\xEE\x80\x80", true},
      {"\xF0\x9F\x98\x80", true},
      {"\xF4\x8F\xBF\xBF", true},
      {"\xC0\x80", false},
      {"\xC1\xBF", false},  // overlong
      {"\xE0\x9F\xBF", false},
      {"\xF0\x8F\xBF\xBF", false},
      {"\xED\xA0\x80", false},
      {"\xED\xBF\xBF", false},  // surrogates
      {"\xF4\x90\x80\x80", false},
      {"\xF5\x80\x80\x80", false},
      {"\xFF", false},  // past U+10FFFF
      {"\xC3", false},
      {"\xE2\x82", false},
      {"\xF0\x9F\x98", false},  // truncated
      {"\x80", false},
      {"\xC3\xA9\xA9", false},  // stray continuation
  };
  // Prefixes of 0 to 69 bytes put the sequence at every offset of any block up to 64 bytes long.
  for (std::size_t ascii = 0; ascii < 70; ++ascii) {
    for (const auto& [sequence, valid] : sequences) {
      const std::string prefix(ascii, 'a');
      EXPECT_EQ(common::utf8::is_valid(prefix + sequence), valid) << ascii << " " << sequence;
      // With ASCII behind it, a truncated sequence is cut short by a wrong byte instead of the end
      // of the input, and must fail as well.
      EXPECT_EQ(common::utf8::is_valid(prefix + sequence + std::string(40, 'b')), valid)
          << ascii << " " << sequence;
    }
  }
}

TEST(Utf8, TrimUnicodeWhiteSpace) {
  // An invalid byte counts as content: trimming stops at FF and keeps it.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"  x y \t\r\n", "x y"},
      {"\xC2\xA0x\xE3\x80\x80", "x"},          // no-break space, ideographic space
      {"\xE2\x80\xA8\xC2\x85x\x0B\x0C", "x"},  // line separator, next line, VT, FF
      {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},      // zero-width space is not white space
      {"x\xC3\xA9", "x\xC3\xA9"},
      {" \xFF ", "\xFF"},
      {"   ", ""},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(common::utf8::trim(input), expected);
  EXPECT_EQ(common::utf8::trim_start(" a "), "a ");
  EXPECT_EQ(common::utf8::trim_end(" a "), " a");
}

TEST(Utf8, CountScalars) {
  EXPECT_EQ(common::utf8::count_scalars(""), 0u);
  // Characters of one, two, three and four bytes: ten bytes, four scalars.
  EXPECT_EQ(common::utf8::count_scalars("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"), 4u);
}

}  // namespace
