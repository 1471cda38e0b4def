#pragma once
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "tools/screenshot/rgba_image.hpp"

namespace corvane_client::tools::screenshot {

// The picture as a PNG file in memory: 8-bit RGBA, libpng's default settings.
std::expected<std::vector<std::uint8_t>, std::string> encode_png(const RgbaImage& image);

// A PNG file read into 8-bit RGBA, whatever its colour type and depth.
std::expected<RgbaImage, std::string> read_png_file(const std::string& path);

}  // namespace corvane_client::tools::screenshot
