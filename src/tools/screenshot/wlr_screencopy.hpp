#pragma once
#include <expected>
#include <string>

#include "tools/screenshot/rgba_image.hpp"
#include "tools/screenshot/screens.hpp"

namespace corvane_client::tools::screenshot {

// The screen's area through the wlroots screen-copy protocol, from the Wayland output that
// holds the screen's top-left corner, in that output's pixels.
std::expected<RgbaImage, std::string> wlr_screencopy(const Screen& screen);

}  // namespace corvane_client::tools::screenshot
