/*
 * Checks how to_rgba turns raw image data of many layouts into tightly packed RGBA with the top
 * row first. The cases vary pixel size, byte order, row padding, row order and channel masks, then
 * cover rounding, palettes and refused input. Bytes of 0xee stand where padding must be skipped,
 * so one that leaks into the result shows up.
 */
#include "tools/screenshot/pixel_format.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace corvane_client::tools::screenshot {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Two pixels a row, two rows; each case stores the same four colours its own way.
struct LayoutCase {
  const char* name;
  PixelLayout layout;
  Bytes data;
  Bytes expected;  // RGBA, top row first
};

// Red, green, blue and a colour with three different channels, so that any swap of channels
// changes the bytes. Alpha is 255 throughout, as no layout here takes alpha from its data.
const Bytes FOUR_COLOURS = {0xff, 0x00, 0x00, 0xff, 0x00, 0xff, 0x00, 0xff,
                            0x00, 0x00, 0xff, 0xff, 0x12, 0x34, 0x56, 0xff};

TEST(PixelFormatTest, ConvertsEveryPackedLayoutToRgba) {
  const ChannelMasks rgb888{0xff0000, 0xff00, 0xff};
  const ChannelMasks bgr888{0xff, 0xff00, 0xff0000};
  // A layout lists bits per pixel, whether the most significant byte comes first, bytes per row,
  // whether rows run bottom up, and the masks. At 24 bits two pixels fill six bytes, so a row of 8
  // ends in two bytes of padding.
  const LayoutCase cases[] = {
      {"32 bits, least significant byte first (X11 on x86, XRGB8888)",
       {32, false, 8, false, rgb888},
       {0x00, 0x00, 0xff, 0x00, 0x00, 0xff, 0x00, 0x00, 0xff, 0x00, 0x00, 0x00, 0x56, 0x34, 0x12, 0x00},
       FOUR_COLOURS},
      {"32 bits, most significant byte first",
       {32, true, 8, false, rgb888},
       {0x00, 0xff, 0x00, 0x00, 0x00, 0x00, 0xff, 0x00, 0x00, 0x00, 0x00, 0xff, 0x00, 0x12, 0x34, 0x56},
       FOUR_COLOURS},
      {"32 bits, blue in the low byte swapped to red (XBGR8888)",
       {32, false, 8, false, bgr888},
       {0xff, 0x00, 0x00, 0x00, 0x00, 0xff, 0x00, 0x00, 0x00, 0x00, 0xff, 0x00, 0x12, 0x34, 0x56, 0x00},
       FOUR_COLOURS},
      {"32 bits with alpha bits set, alpha ignored",
       {32, false, 8, false, rgb888},
       {0x00, 0x00, 0xff, 0x80, 0x00, 0xff, 0x00, 0x00, 0xff, 0x00, 0x00, 0x01, 0x56, 0x34, 0x12, 0xff},
       FOUR_COLOURS},
      {"24 bits packed, rows padded to 8 bytes",
       {24, false, 8, false, rgb888},
       {0x00, 0x00, 0xff, 0x00, 0xff, 0x00, 0xee, 0xee, 0xff, 0x00, 0x00, 0x56, 0x34, 0x12, 0xee, 0xee},
       FOUR_COLOURS},
      {"24 bits, most significant byte first",
       {24, true, 6, false, rgb888},
       {0xff, 0x00, 0x00, 0x00, 0xff, 0x00, 0x00, 0x00, 0xff, 0x12, 0x34, 0x56},
       FOUR_COLOURS},
      {"rows stored bottom up",
       {32, false, 8, true, rgb888},
       {0xff, 0x00, 0x00, 0x00, 0x56, 0x34, 0x12, 0x00, 0x00, 0x00, 0xff, 0x00, 0x00, 0xff, 0x00, 0x00},
       FOUR_COLOURS},
      {"30 bits deep, 10 bits a channel",
       {32, false, 8, false, ChannelMasks{0x3ff00000, 0xffc00, 0x3ff}},
       // red full, green full; blue full, (0x048, 0x0d1, 0x159) = 10-bit forms of 0x12, 0x34, 0x56
       {0x00, 0x00, 0xf0, 0x3f, 0x00, 0xfc, 0x0f, 0x00, 0xff, 0x03, 0x00, 0x00, 0x59, 0x45, 0x83, 0x04},
       FOUR_COLOURS},
  };
  for (const auto& c : cases) {
    auto image = to_rgba(c.data, 2, 2, c.layout);
    ASSERT_TRUE(image) << c.name << ": " << image.error();
    EXPECT_EQ(image->width, 2u) << c.name;
    EXPECT_EQ(image->height, 2u) << c.name;
    EXPECT_EQ(image->pixels, c.expected) << c.name;
  }
}

TEST(PixelFormatTest, WidensNarrowChannelsToTheFullRange) {
  // RGB565: full and empty channels must become exactly 255 and 0, a middle value rounds.
  const PixelLayout rgb565{16, false, 6, false, ChannelMasks{0xf800, 0x7e0, 0x1f}};
  // The last pixel is 0x8410, low byte first: red 16, green 32, blue 16. Widened, 16 * 255 / 31 =
  // 131.6 gives 132 and 32 * 255 / 63 = 129.5 gives 130. A plain shift would turn a full 31 into
  // 248 instead of 255.
  const Bytes data = {0x00, 0xf8, 0xe0, 0x07, 0x1f, 0x00,   // red, green, blue
                      0xff, 0xff, 0x00, 0x00, 0x10, 0x84};  // white, black, (16, 32, 16)
  auto image = to_rgba(data, 3, 2, rgb565);
  ASSERT_TRUE(image) << image.error();
  EXPECT_EQ(image->pixels, (Bytes{255, 0,   0,   255, 0, 255, 0, 255, 0,   0,   255, 255,
                                  255, 255, 255, 255, 0, 0,   0, 255, 132, 130, 132, 255}));
}

TEST(PixelFormatTest, LooksIndexedPixelsUpInThePalette) {
  const PixelLayout indexed{8, false, 4, false, Palette{{0, 0, 0}, {10, 20, 30}, {255, 128, 1}}};
  // Three indexes a row and one byte of padding. Read as an index, 0xee would be 238, far past the
  // three palette entries.
  const Bytes data = {2, 1, 0, 0xee, 1, 1, 2, 0xee};
  auto image = to_rgba(data, 3, 2, indexed);
  ASSERT_TRUE(image) << image.error();
  EXPECT_EQ(image->pixels, (Bytes{255, 128, 1,  255, 10, 20, 30, 255, 0,   0,   0, 255,
                                  10,  20,  30, 255, 10, 20, 30, 255, 255, 128, 1, 255}));
}

TEST(PixelFormatTest, RefusesShortDataAndOddPixelSizes) {
  const PixelLayout rgb{32, false, 8, false, ChannelMasks{0xff0000, 0xff00, 0xff}};
  // Two rows of 8 bytes need 16, so this is one byte short.
  auto short_data = to_rgba(Bytes(15), 2, 2, rgb);
  ASSERT_FALSE(short_data);
  EXPECT_EQ(short_data.error(), "the server sent 15 bytes for a 2x2 picture of 32 bits per pixel");

  PixelLayout four_bits = rgb;
  four_bits.bits_per_pixel = 4;
  // The 16 bytes are enough for two rows, so only the pixel size can cause the refusal.
  auto odd = to_rgba(Bytes(16), 2, 2, four_bits);
  ASSERT_FALSE(odd);
  EXPECT_EQ(odd.error(), "unsupported pixel size of 4 bits");
}

}  // namespace
}  // namespace corvane_client::tools::screenshot
