#pragma once
// Reads the screenshot tool's output back: the JSON object, its Base64 text and the PNG inside.
#include <cstdint>
#include <string>
#include <vector>

#include "support/xvfb.hpp"

namespace screenshot_test {

struct Picture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;

  Rgb at(std::uint32_t x, std::uint32_t y) const {
    const std::uint8_t* pixel = &rgba[(std::size_t{y} * width + x) * 4];
    return {pixel[0], pixel[1], pixel[2]};
  }
  std::uint8_t alpha_at(std::uint32_t x, std::uint32_t y) const {
    return rgba[(std::size_t{y} * width + x) * 4 + 3];
  }
};

std::vector<std::uint8_t> base64_decode(const std::string& text);

struct DecodedPng {
  int bit_depth;
  int colour_type;  // libpng's PNG_COLOR_TYPE_*
  Picture picture;
};
// Any PNG file in memory, read with libpng into RGBA.
DecodedPng decode_png(const std::vector<std::uint8_t>& file);
// A PNG file on disk, read the same way.
Picture read_png(const std::string& path);
// Writes an opaque RGB picture as a PNG file.
void write_png(const std::string& path, const Picture& picture);

// The tool's output text, checked for its exact keys ("format", "height", "image_base64",
// "width" and nothing else, "format" "png", no blanks) and decoded; fails the test otherwise.
Picture decode_output(const std::string& output);

}  // namespace screenshot_test
