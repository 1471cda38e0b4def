#include "tools/screenshot/pixel_format.hpp"

#include <fmt/format.h>

#include <bit>

namespace corvane_client::tools::screenshot {
namespace {

// One colour channel of a true-colour pixel value, widened or narrowed to 8 bits.
struct Channel {
  explicit Channel(std::uint32_t mask)
      : shift(mask ? std::countr_zero(mask) : 0), max(mask ? mask >> shift : 0), eight_bits(max == 0xff) {}

  std::uint8_t operator()(std::uint32_t pixel) const {
    const std::uint32_t value = pixel >> shift & max;
    if (eight_bits || max == 0) return static_cast<std::uint8_t>(value);
    return static_cast<std::uint8_t>((value * 255 + max / 2) / max);
  }

  int shift;
  std::uint32_t max;
  bool eight_bits;
};

template <unsigned Bytes, bool MostSignificantFirst>
std::uint32_t read_pixel(const std::uint8_t* at) {
  std::uint32_t value = 0;
  for (unsigned i = 0; i < Bytes; ++i) {
    const unsigned significance = MostSignificantFirst ? Bytes - 1 - i : i;
    value |= std::uint32_t{at[i]} << (8 * significance);
  }
  return value;
}

template <unsigned Bytes, bool MostSignificantFirst, class ToRgb>
void convert_rows(std::span<const std::uint8_t> data, const PixelLayout& layout, RgbaImage& image,
                  const ToRgb& to_rgb) {
  std::uint8_t* out = image.pixels.data();
  for (std::uint32_t row = 0; row < image.height; ++row) {
    const std::uint32_t source_row = layout.bottom_up ? image.height - 1 - row : row;
    const std::uint8_t* in = data.data() + source_row * layout.stride;
    for (std::uint32_t column = 0; column < image.width; ++column, in += Bytes, out += 4) {
      to_rgb(read_pixel<Bytes, MostSignificantFirst>(in), out);
      out[3] = 0xff;
    }
  }
}

template <class ToRgb>
void convert(std::span<const std::uint8_t> data, const PixelLayout& layout, RgbaImage& image,
             const ToRgb& to_rgb) {
  const bool msb = layout.most_significant_first;
  switch (layout.bits_per_pixel) {
    case 8: return convert_rows<1, false>(data, layout, image, to_rgb);
    case 16:
      return msb ? convert_rows<2, true>(data, layout, image, to_rgb)
                 : convert_rows<2, false>(data, layout, image, to_rgb);
    case 24:
      return msb ? convert_rows<3, true>(data, layout, image, to_rgb)
                 : convert_rows<3, false>(data, layout, image, to_rgb);
    default:
      return msb ? convert_rows<4, true>(data, layout, image, to_rgb)
                 : convert_rows<4, false>(data, layout, image, to_rgb);
  }
}

}  // namespace

std::expected<RgbaImage, std::string> to_rgba(std::span<const std::uint8_t> data, std::uint32_t width,
                                              std::uint32_t height, const PixelLayout& layout) {
  const unsigned bpp = layout.bits_per_pixel;
  if (bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
    return std::unexpected(fmt::format("unsupported pixel size of {} bits", bpp));
  const std::size_t row_bytes = std::size_t{width} * (bpp / 8);
  if (height > 0 && (layout.stride < row_bytes || data.size() < layout.stride * (height - 1) + row_bytes))
    return std::unexpected(fmt::format("the server sent {} bytes for a {}x{} picture of {} bits per pixel",
                                       data.size(), width, height, bpp));

  RgbaImage image{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
  if (const auto* masks = std::get_if<ChannelMasks>(&layout.colours)) {
    const Channel red(masks->red), green(masks->green), blue(masks->blue);
    convert(data, layout, image, [&](std::uint32_t pixel, std::uint8_t* out) {
      out[0] = red(pixel);
      out[1] = green(pixel);
      out[2] = blue(pixel);
    });
  } else {
    const Palette& palette = std::get<Palette>(layout.colours);
    convert(data, layout, image, [&](std::uint32_t pixel, std::uint8_t* out) {
      const auto& rgb = pixel < palette.size() ? palette[pixel] : std::array<std::uint8_t, 3>{};
      out[0] = rgb[0];
      out[1] = rgb[1];
      out[2] = rgb[2];
    });
  }
  return image;
}

}  // namespace corvane_client::tools::screenshot
