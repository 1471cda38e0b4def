#pragma once
#include <expected>
#include <string>

#include "tools/screenshot/rgba_image.hpp"
#include "tools/screenshot/screens.hpp"

namespace corvane_client::tools::screenshot {

// The screen's area of the root window, read from the X server.
std::expected<RgbaImage, std::string> capture_x11(const Screen& screen);

}  // namespace corvane_client::tools::screenshot
