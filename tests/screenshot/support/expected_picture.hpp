/*
 * Computes the picture that a list of fills should give and compares it with a captured one.
 * paint_picture does in memory what the fills do on a screen, and same_pixels returns a gtest
 * result, so EXPECT_TRUE prints where the two part.
 */
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/decoded_output.hpp"
#include "support/xvfb.hpp"

namespace screenshot_test {

// The picture that painting the fills in order onto a black area gives.
inline Picture paint_picture(std::uint32_t width, std::uint32_t height, const std::vector<Fill>& fills) {
  Picture picture{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
  // Alpha is set here once; the fills below write just the three colour bytes.
  for (std::size_t i = 3; i < picture.rgba.size(); i += 4) picture.rgba[i] = 255;
  // Later fills cover earlier ones, and each is clipped to the picture: a fill at x = -5 with
  // width 10 paints columns 0 to 4.
  for (const Fill& fill : fills)
    for (int y = std::max(fill.y, 0); y < std::min<int>(fill.y + fill.height, height); ++y)
      for (int x = std::max(fill.x, 0); x < std::min<int>(fill.x + fill.width, width); ++x) {
        std::uint8_t* pixel = &picture.rgba[(std::size_t(y) * width + x) * 4];
        pixel[0] = fill.colour.red;
        pixel[1] = fill.colour.green;
        pixel[2] = fill.colour.blue;
      }
  return picture;
}

// Every pixel equal, opaque; names the first difference and how many differ.
inline ::testing::AssertionResult same_pixels(const Picture& actual, const Picture& expected) {
  // Sizes must agree before the loop, which uses one offset for both buffers.
  if (actual.width != expected.width || actual.height != expected.height)
    return ::testing::AssertionFailure() << "size " << actual.width << "x" << actual.height << ", expected "
                                         << expected.width << "x" << expected.height;
  std::size_t differing = 0;
  std::string first;
  for (std::uint32_t y = 0; y < actual.height; ++y)
    for (std::uint32_t x = 0; x < actual.width; ++x) {
      const std::size_t at = (std::size_t{y} * actual.width + x) * 4;
      if (std::equal(&actual.rgba[at], &actual.rgba[at] + 4, &expected.rgba[at])) continue;
      // Text is built for the first difference alone; later ones are just counted.
      if (differing++ == 0) {
        const auto a = actual.at(x, y), e = expected.at(x, y);
        first = "(" + std::to_string(x) + "," + std::to_string(y) + ") is rgba(" + std::to_string(a.red) +
                "," + std::to_string(a.green) + "," + std::to_string(a.blue) + "," +
                std::to_string(actual.alpha_at(x, y)) + "), expected rgba(" + std::to_string(e.red) + "," +
                std::to_string(e.green) + "," + std::to_string(e.blue) + "," +
                std::to_string(expected.alpha_at(x, y)) + ")";
      }
    }
  if (differing == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << differing << " pixels differ, first " << first;
}

}  // namespace screenshot_test
