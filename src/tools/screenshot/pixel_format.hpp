#pragma once
// Turns the packed pixels of a display server (X11 images, Wayland shared-memory buffers)
// into RGBA.
#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <variant>

#include "tools/screenshot/rgba_image.hpp"

namespace corvane_client::tools::screenshot {

// Where each colour sits in a pixel value of a true-colour format.
struct ChannelMasks {
  std::uint32_t red = 0;
  std::uint32_t green = 0;
  std::uint32_t blue = 0;
};

// The colours of an indexed format, by pixel value.
using Palette = std::vector<std::array<std::uint8_t, 3>>;

struct PixelLayout {
  unsigned bits_per_pixel = 32;         // 8, 16, 24 or 32
  bool most_significant_first = false;  // byte order of a pixel value in memory
  std::size_t stride = 0;               // bytes from one row to the next
  bool bottom_up = false;               // rows stored from the bottom row up
  std::variant<ChannelMasks, Palette> colours;
};

// Opaque RGBA pixels of a width x height picture stored in `data` as `layout` describes.
std::expected<RgbaImage, std::string> to_rgba(std::span<const std::uint8_t> data, std::uint32_t width,
                                              std::uint32_t height, const PixelLayout& layout);

}  // namespace corvane_client::tools::screenshot
