/*
 * Turns the tool's output text back into pixels and moves pictures to and from PNG files.
 * decode_output parses the JSON, has base64_decode recover the file's bytes and decode_png expand
 * them to RGBA. Bad Base64 or a PNG that libpng refuses throws, while a wrong key, signature or
 * size is a non-fatal gtest expectation, so decoding carries on after it.
 */
#include "support/decoded_output.hpp"

#include <gtest/gtest.h>
#include <png.h>

#include <array>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace screenshot_test {

std::vector<std::uint8_t> base64_decode(const std::string& text) {
  static constexpr std::string_view ALPHABET =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  if (text.size() % 4 != 0) throw std::runtime_error("Base64 length is not a multiple of 4");
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i < text.size(); i += 4) {
    std::uint32_t group = 0;
    int padding = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = text[i + k];
      std::size_t value = 0;
      // '=' is accepted in the last two places of the last group, and after it nothing but '=' may
      // follow: "QQ==" passes, "QQ=A" throws.
      if (c == '=' && i + 4 == text.size() && k >= 2) {
        ++padding;
      } else if (padding > 0 || (value = ALPHABET.find(c)) == std::string_view::npos) {
        throw std::runtime_error(std::string("not standard Base64 at '") + c + "'");
      }
      // Padding adds six zero bits, so a group has 24 bits in any case: "QQ==" gives 16, 16, 0, 0,
      // which is 0x410000, and just the byte 0x41 is kept.
      group = group << 6 | static_cast<std::uint32_t>(value);
    }
    bytes.push_back(group >> 16 & 0xff);
    if (padding < 2) bytes.push_back(group >> 8 & 0xff);
    if (padding < 1) bytes.push_back(group & 0xff);
  }
  return bytes;
}

DecodedPng decode_png(const std::vector<std::uint8_t>& file) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&png, file.data(), file.size()))
    throw std::runtime_error(std::string("not a PNG: ") + png.message);
  // The IHDR chunk, right after the signature, holds bit depth and colour type.
  DecodedPng decoded{file.at(24), file.at(25), {png.width, png.height, {}}};
  // Asks libpng to convert whatever the file holds to four bytes a pixel. That hides the stored
  // form, which is why depth and colour type come from raw bytes 24 and 25: 8 of signature, 8 of
  // chunk length and type, 8 of width and height come before them.
  png.format = PNG_FORMAT_RGBA;
  // PNG_IMAGE_SIZE depends on the format, so the format must be set first.
  decoded.picture.rgba.resize(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, decoded.picture.rgba.data(), 0, nullptr))
    throw std::runtime_error(std::string("PNG decoding failed: ") + png.message);
  return decoded;
}

Picture read_png(const std::string& path) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str()))
    throw std::runtime_error(path + ": " + png.message);
  png.format = PNG_FORMAT_RGBA;
  Picture picture{png.width, png.height, std::vector<std::uint8_t>(PNG_IMAGE_SIZE(png))};
  if (!png_image_finish_read(&png, nullptr, picture.rgba.data(), 0, nullptr))
    throw std::runtime_error(path + ": " + png.message);
  return picture;
}

void write_png(const std::string& path, const Picture& picture) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = picture.width;
  png.height = picture.height;
  png.format = PNG_FORMAT_RGBA;
  // The stride of 0 means rows without gaps; libpng cannot check the buffer, so rgba must hold
  // width * height * 4 bytes.
  if (!png_image_write_to_file(&png, path.c_str(), 0, picture.rgba.data(), 0, nullptr))
    throw std::runtime_error(path + ": " + png.message);
}

Picture decode_output(const std::string& output) {
  EXPECT_EQ(output.find_first_of(" \n"), std::string::npos) << "output is not compact";
  const auto json = nlohmann::json::parse(output);
  std::vector<std::string> keys;
  // nlohmann::json iterates an object in key order, so this comparison does not depend on the
  // order in the text.
  for (const auto& [key, value] : json.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"format", "height", "image_base64", "width"}));
  EXPECT_EQ(json.at("format"), "png");
  const std::vector<std::uint8_t> file = base64_decode(json.at("image_base64").get<std::string>());
  const std::array<std::uint8_t, 8> signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  EXPECT_TRUE(file.size() > 8 && std::equal(signature.begin(), signature.end(), file.begin()))
      << "no PNG signature";
  DecodedPng png = decode_png(file);
  EXPECT_EQ(png.bit_depth, 8);
  EXPECT_EQ(png.colour_type, PNG_COLOR_TYPE_RGBA);
  EXPECT_EQ(json.at("width").get<std::uint32_t>(), png.picture.width);
  EXPECT_EQ(json.at("height").get<std::uint32_t>(), png.picture.height);
  // A member is not moved implicitly on return; without std::move the pixels would be copied.
  return std::move(png.picture);
}

}  // namespace screenshot_test
