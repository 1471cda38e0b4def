/*
 * Checks encode_png by decoding its result again, and read_png_file with files written on the
 * spot. Failures must come back as a message in the result.
 */
#include "tools/screenshot/png.hpp"

#include <gtest/gtest.h>
#include <png.h>

#include <filesystem>

#include "support/decoded_output.hpp"

namespace corvane_client::tools::screenshot {
namespace {

using screenshot_test::decode_png;

TEST(PngTest, EncodesRgbaThatDecodesToTheSamePixels) {
  RgbaImage image{3, 2, {}};
  for (int i = 0; i < 6; ++i) image.pixels.insert(image.pixels.end(), {std::uint8_t(40 * i), 7, 200, 255});
  // Byte 7 is the alpha of the second pixel. Its colour (40, 7, 200) must survive too, although
  // nothing of it is visible.
  image.pixels[7] = 0;  // one transparent pixel: the alpha channel is kept
  auto png = encode_png(image);
  ASSERT_TRUE(png) << png.error();
  const auto decoded = decode_png(*png);
  EXPECT_EQ(decoded.bit_depth, 8);
  EXPECT_EQ(decoded.colour_type, PNG_COLOR_TYPE_RGBA);
  EXPECT_EQ(decoded.picture.width, 3u);
  EXPECT_EQ(decoded.picture.height, 2u);
  EXPECT_EQ(decoded.picture.rgba, image.pixels);
}

TEST(PngTest, ReportsTheEncodersMessageForAnEmptyPicture) {
  auto png = encode_png(RgbaImage{0, 0, {}});
  ASSERT_FALSE(png);
  // libpng's warnings stand in parentheses after its final error, since they alone name the cause.
  EXPECT_EQ(png.error(), "Invalid IHDR data (Image width is zero in IHDR; Image height is zero in IHDR)");
}

TEST(PngTest, ReadsFilesOfOtherColourTypesAsRgba) {
  const std::string path = ::testing::TempDir() + "png_test_grey.png";
  png_image grey{};
  grey.version = PNG_IMAGE_VERSION;
  grey.width = 2;
  grey.height = 1;
  grey.format = PNG_FORMAT_GRAY;
  const std::uint8_t pixels[] = {0x00, 0x80};
  ASSERT_TRUE(png_image_write_to_file(&grey, path.c_str(), 0, pixels, 0, nullptr));
  auto image = read_png_file(path);
  // Removed before the assertions, because a failing ASSERT leaves the test at once and would
  // leave the file behind.
  std::filesystem::remove(path);
  ASSERT_TRUE(image) << image.error();
  // Each grey value is repeated for red, green and blue without a change in brightness, and alpha
  // becomes 255.
  EXPECT_EQ(image->pixels, (std::vector<std::uint8_t>{0, 0, 0, 255, 0x80, 0x80, 0x80, 255}));
}

TEST(PngTest, ReadingAMissingOrBrokenFileFailsWithAMessage) {
  EXPECT_FALSE(read_png_file("/nonexistent/screenshot.png"));
  const std::string path = ::testing::TempDir() + "png_test_broken.png";
  FILE* file = std::fopen(path.c_str(), "w");
  std::fputs("not a picture", file);
  std::fclose(file);
  auto image = read_png_file(path);
  std::filesystem::remove(path);
  ASSERT_FALSE(image);
  EXPECT_FALSE(image.error().empty());
}

}  // namespace
}  // namespace corvane_client::tools::screenshot
