/*
 * Reads a screen's rectangle from the X root window and converts it to RGBA. capture_x11 opens a
 * connection for this one capture and fetches the image; image_layout then combines the server's
 * pixel format for that depth with the visual's colour description, and to_rgba decodes the bytes
 * by it. Indexed visuals cost a further request, made by read_palette.
 */
#include "tools/screenshot/x11_capture.hpp"

#include <fmt/format.h>

#include "tools/screenshot/pixel_format.hpp"
#include "tools/screenshot/x11_connection.hpp"

namespace corvane_client::tools::screenshot {
namespace {

// Visuals are grouped under the depths they support, hence the nested walk. The result points into
// the connection's setup data: it must not be freed and is valid only while the connection is
// open.
const xcb_visualtype_t* find_visual(const xcb_screen_t& screen, xcb_visualid_t id) {
  for (auto depths = xcb_screen_allowed_depths_iterator(&screen); depths.rem > 0; xcb_depth_next(&depths))
    for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem > 0;
         xcb_visualtype_next(&visuals))
      if (visuals.data->visual_id == id) return visuals.data;
  return nullptr;
}

// The colours of every pixel value of an indexed visual, from the root window's colormap.
std::expected<Palette, std::string> read_palette(const X11Connection& x11, unsigned depth) {
  // Bounds the table, which doubles with each bit: depth 8 asks for 256 colours, depth 12 for
  // 4096.
  if (depth > 12) return std::unexpected(fmt::format("indexed colours at depth {}", depth));
  std::vector<std::uint32_t> pixels(std::size_t{1} << depth);
  // Asking for the pixel values in order makes a colour's position in the palette equal to its
  // pixel value.
  for (std::uint32_t i = 0; i < pixels.size(); ++i) pixels[i] = i;
  xcb_generic_error_t* error = nullptr;
  auto reply = take_reply(
      xcb_query_colors_reply(x11.get(),
                             xcb_query_colors(x11.get(), x11.screen().default_colormap,
                                              static_cast<std::uint32_t>(pixels.size()), pixels.data()),
                             &error));
  // describe_x_error frees the error, so it must not be used after this.
  if (!reply) return std::unexpected("QueryColors failed: " + describe_x_error(error));
  Palette palette;
  // X colours have 16 bits per channel; the high byte is kept, so 0x80ff becomes 0x80.
  for (auto it = xcb_query_colors_colors_iterator(reply.get()); it.rem > 0; xcb_rgb_next(&it))
    palette.push_back({static_cast<std::uint8_t>(it.data->red >> 8),
                       static_cast<std::uint8_t>(it.data->green >> 8),
                       static_cast<std::uint8_t>(it.data->blue >> 8)});
  return palette;
}

// How the server lays out pixels of this depth and visual in a ZPixmap image.
std::expected<PixelLayout, std::string> image_layout(const X11Connection& x11, unsigned depth,
                                                     xcb_visualid_t visual_id, std::uint32_t width) {
  const xcb_setup_t* setup = xcb_get_setup(x11.get());
  const xcb_format_t* format = nullptr;
  // Bits per pixel can exceed the depth: depth 24 is commonly stored in 32 bits. The size must
  // come from this list.
  for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem > 0; xcb_format_next(&it))
    if (it.data->depth == depth) format = it.data;
  if (format == nullptr)
    return std::unexpected(fmt::format("the X server lists no pixel format for depth {}", depth));
  const xcb_visualtype_t* visual = find_visual(x11.screen(), visual_id);
  if (visual == nullptr)
    return std::unexpected(fmt::format("the root window's visual 0x{:x} is unknown", visual_id));

  PixelLayout layout;
  layout.bits_per_pixel = format->bits_per_pixel;
  // The server chooses the byte order of its images, and it may differ from this machine's.
  layout.most_significant_first = setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
  const std::size_t pad = format->scanline_pad;
  // Rows are padded to a multiple of scanline_pad bits. 1365 pixels of 24 bits take 32760 bits;
  // with a pad of 32 that rounds up to 32768, or 4096 bytes.
  layout.stride = (std::size_t{width} * format->bits_per_pixel + pad - 1) / pad * pad / 8;
  switch (visual->_class) {
    case XCB_VISUAL_CLASS_TRUE_COLOR:
      layout.colours = ChannelMasks{visual->red_mask, visual->green_mask, visual->blue_mask};
      return layout;
    // DirectColor splits the pixel by masks and then looks up each part in the colormap, which
    // neither masks nor a palette alone can express.
    case XCB_VISUAL_CLASS_DIRECT_COLOR:
      return std::unexpected(std::string("the root window's DirectColor visual is not supported"));
    // The remaining classes, grey or coloured, use the whole pixel value as a colormap index.
    default: {
      auto palette = read_palette(x11, depth);
      if (!palette) return std::unexpected(palette.error());
      layout.colours = std::move(*palette);
      return layout;
    }
  }
}

}  // namespace

std::expected<RgbaImage, std::string> capture_x11(const Screen& screen) {
  auto x11 = X11Connection::open();
  if (!x11) return std::unexpected(x11.error());
  // The server refuses the request with BadMatch if the rectangle leaves the root window, so there
  // are no partial images. The all-ones plane mask asks for every bit of each pixel.
  xcb_generic_error_t* error = nullptr;
  // The screen is a RandR monitor, whose geometry has the same 16-bit fields as this request.
  auto image = take_reply(xcb_get_image_reply(
      x11->get(),
      xcb_get_image(x11->get(), XCB_IMAGE_FORMAT_Z_PIXMAP, x11->screen().root,
                    static_cast<std::int16_t>(screen.x), static_cast<std::int16_t>(screen.y),
                    static_cast<std::uint16_t>(screen.width), static_cast<std::uint16_t>(screen.height), ~0u),
      &error));
  if (!image)
    return std::unexpected(fmt::format("reading {}x{}+{}+{} of the root window failed: {}", screen.width,
                                       screen.height, screen.x, screen.y, describe_x_error(error)));
  // Depth and visual come from the reply, so the layout describes the image actually received.
  auto layout = image_layout(*x11, image->depth, image->visual, screen.width);
  if (!layout) return std::unexpected(layout.error());
  // The span points into the reply without copying, so image has to stay alive until the
  // conversion returns.
  return to_rgba(
      {xcb_get_image_data(image.get()), static_cast<std::size_t>(xcb_get_image_data_length(image.get()))},
      screen.width, screen.height, *layout);
}

}  // namespace corvane_client::tools::screenshot
