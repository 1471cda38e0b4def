#include "ui/corvane_app.hpp"

#include <gtest/gtest.h>

using corvane_client::ui::format_pin;

TEST(FormatPin, SplitsSixBytesAfterTheThirdOnlyBetweenCharacters) {
  struct Case {
    std::string pin;
    std::string shown;
  };
  const Case cases[] = {
      {"482913", "482 913"},
      {"", ""},
      {"12345", "12345"},
      {"1234567", "1234567"},
      {"abcdefg", "abcdefg"},
      {"a\u20acbc", "a\u20acbc"},         // the euro sign spans the third and fourth bytes
      {"\u20ac\u20ac", "\u20ac \u20ac"},  // two three-byte characters
  };
  for (const auto& c : cases) EXPECT_EQ(format_pin(c.pin), c.shown) << c.pin;
}
