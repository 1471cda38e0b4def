#include "tools/screenshot/png.hpp"

#include <png.h>

#include <csetjmp>

namespace corvane_client::tools::screenshot {
namespace {

struct EncodeState {
  std::vector<std::uint8_t> bytes;
  std::string warnings;  // libpng explains some errors in warnings just before them
  std::string error;
};

void append(png_structp png, png_bytep data, png_size_t length) {
  auto* state = static_cast<EncodeState*>(png_get_io_ptr(png));
  state->bytes.insert(state->bytes.end(), data, data + length);
}

[[noreturn]] void fail(png_structp png, png_const_charp message) {
  auto* state = static_cast<EncodeState*>(png_get_error_ptr(png));
  state->error = state->warnings.empty() ? message : message + (" (" + state->warnings + ")");
  png_longjmp(png, 1);
}

void note_warning(png_structp png, png_const_charp message) {
  auto* state = static_cast<EncodeState*>(png_get_error_ptr(png));
  state->warnings += (state->warnings.empty() ? "" : "; ") + std::string(message);
}

// Everything that must survive a longjmp out of libpng lives here, built before setjmp.
struct Writer {
  EncodeState state;
  std::vector<png_bytep> rows;
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~Writer() { png_destroy_write_struct(&png, &info); }
};

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> encode_png(const RgbaImage& image) {
  Writer writer;
  writer.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &writer.state, fail, note_warning);
  if (writer.png == nullptr) return std::unexpected(std::string("cannot create the PNG writer"));
  writer.info = png_create_info_struct(writer.png);
  if (writer.info == nullptr) return std::unexpected(std::string("cannot create the PNG header"));
  writer.rows.resize(image.height);
  for (std::uint32_t y = 0; y < image.height; ++y)
    writer.rows[y] = const_cast<png_bytep>(image.pixels.data() + std::size_t{y} * image.width * 4);
  writer.state.bytes.reserve(image.pixels.size() / 4);

  if (setjmp(png_jmpbuf(writer.png))) return std::unexpected(writer.state.error);
  png_set_write_fn(writer.png, &writer.state, append, nullptr);
  png_set_IHDR(writer.png, writer.info, image.width, image.height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(writer.png, writer.info);
  png_write_image(writer.png, writer.rows.data());
  png_write_end(writer.png, nullptr);
  return std::move(writer.state.bytes);
}

std::expected<RgbaImage, std::string> read_png_file(const std::string& path) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str())) return std::unexpected(std::string(png.message));
  png.format = PNG_FORMAT_RGBA;
  RgbaImage image{png.width, png.height, std::vector<std::uint8_t>(PNG_IMAGE_SIZE(png))};
  if (!png_image_finish_read(&png, nullptr, image.pixels.data(), 0, nullptr)) {
    std::string message = png.message;
    png_image_free(&png);
    return std::unexpected(message);
  }
  return image;
}

}  // namespace corvane_client::tools::screenshot
