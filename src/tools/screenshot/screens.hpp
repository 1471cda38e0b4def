#pragma once
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace corvane_client::tools::screenshot {

// One monitor as the X server places it on the desktop, in X pixels.
struct Screen {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  double scale_factor = 1.0;  // desktop pixels per X pixel (Xft.dpi / 96)
};

// The monitors of the X server's default screen (RandR), in the server's order. In Wayland
// sessions this is the X11 compatibility server, which mirrors the compositor's outputs.
std::expected<std::vector<Screen>, std::string> list_screens();

}  // namespace corvane_client::tools::screenshot
