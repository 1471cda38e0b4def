#include "browser_tools/utils/keyboard.hpp"

#include <algorithm>

namespace browser_tools::utils::keyboard {
namespace {

// Modifier names are ASCII, and no non-ASCII character lower-cases to exactly one of their
// letters, so ASCII lower-casing compares the same as full Unicode lower-casing here.
std::string lower_ascii(std::string_view text) {
  std::string lower(text);
  std::ranges::transform(lower, lower.begin(),
                         [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; });
  return lower;
}

std::uint32_t modifier_bit(std::string_view name) {
  if (name == "alt" || name == "option") return ALT;
  if (name == "ctrl" || name == "control") return CTRL;
  if (name == "meta" || name == "cmd" || name == "command") return META;
  if (name == "shift") return SHIFT;
  return 0;
}

}  // namespace

KeyCombination parse_key_combination(std::string_view combination) {
  KeyCombination result;
  std::size_t start = 0;
  while (true) {
    std::size_t plus = combination.find('+', start);
    std::string_view piece = combination.substr(start, plus == std::string_view::npos ? plus : plus - start);
    if (std::uint32_t bit = modifier_bit(lower_ascii(piece))) {
      result.modifiers |= bit;
    } else {
      result.key = piece;
    }
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  return result;
}

}  // namespace browser_tools::utils::keyboard
