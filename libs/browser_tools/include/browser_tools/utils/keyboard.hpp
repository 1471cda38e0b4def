#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace browser_tools::utils::keyboard {

// Modifier bits as the DevTools key events take them.
inline constexpr std::uint32_t ALT = 1;
inline constexpr std::uint32_t CTRL = 2;
inline constexpr std::uint32_t META = 4;
inline constexpr std::uint32_t SHIFT = 8;

struct KeyCombination {
  std::string key;
  std::uint32_t modifiers = 0;
  bool operator==(const KeyCombination&) const = default;
};

// "Ctrl+Shift+K" -> {"K", CTRL | SHIFT}. Never fails: any piece that is not a modifier
// name becomes the key, the last such piece winning.
KeyCombination parse_key_combination(std::string_view combination);

}  // namespace browser_tools::utils::keyboard
