#include "browser_tools/utils/keyboard.hpp"

#include <gtest/gtest.h>

using namespace browser_tools::utils::keyboard;

TEST(ParseKeyCombination, SplitsModifiersFromTheKey) {
  struct Case {
    std::string_view text;
    KeyCombination expected;
  };
  const Case cases[] = {
      {"Ctrl+Shift+K", {"K", CTRL | SHIFT}},
      {"Enter", {"Enter", 0}},
      {"Escape", {"Escape", 0}},
      {"CMD+a", {"a", META}},
      {"Shift", {"", SHIFT}},
      {"a+b", {"b", 0}},        // the last key piece wins
      {"Ctrl + A", {" A", 0}},  // "Ctrl " is no modifier name: it is a key, replaced by " A"
      {"Ctrl++", {"", CTRL}},   // empty pieces are keys too
      {"Alt+Meta+x", {"x", ALT | META}},
      {"option+control+command+SHIFT+F5", {"F5", ALT | CTRL | META | SHIFT}},
      {"", {"", 0}},
      {"+", {"", 0}},
      {"Ä+ctrl", {"Ä", CTRL}},
  };
  for (const auto& c : cases) { EXPECT_EQ(parse_key_combination(c.text), c.expected) << c.text; }
}
