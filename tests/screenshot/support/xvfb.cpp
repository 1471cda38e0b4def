/*
 * Starts an X server as a child process and, over its own xcb connection, sets up the root window
 * for others to capture. The constructor learns the display number from the server's output, and
 * paint and set_resources each end with a round trip, so that another client connecting afterwards
 * sees the result.
 */
#include "support/xvfb.hpp"

#include <cstdlib>
#include <stdexcept>

namespace screenshot_test {

Xvfb::Xvfb(int width, int height, int depth, const std::vector<std::string>& extra_arguments, bool painted) {
  std::vector<std::string> argv = {
      "Xvfb", "-displayfd",
      "1",    "-nolisten",
      "tcp",  "-screen",
      "0",    std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(depth)};
  argv.insert(argv.end(), extra_arguments.begin(), extra_arguments.end());
  server_ = std::make_unique<corvane_test::PipedProcess>(
      argv, corvane_test::PipedProcess::Options{{}, "/dev/null"});
  // With -displayfd 1 the server writes its number to standard output once it is ready; "5"
  // becomes ":5".
  display_ = ":" + server_->read_line();
  // Leaves connection_ null, so paint and set_resources must not be called on such a server.
  if (!painted) return;
  connection_ = xcb_connect(display_.c_str(), nullptr);
  if (xcb_connection_has_error(connection_)) throw std::runtime_error("cannot connect to " + display_);
}

// The body runs before the members are destroyed, so the connection closes while the server still
// runs.
Xvfb::~Xvfb() {
  if (connection_) xcb_disconnect(connection_);
}

void Xvfb::paint(const std::vector<Fill>& fills) {
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
  const xcb_pixmap_t pixmap = xcb_generate_id(connection_);
  // A new pixmap's contents are undefined, so the fills should together cover the whole screen.
  xcb_create_pixmap(connection_, screen->root_depth, pixmap, screen->root, screen->width_in_pixels,
                    screen->height_in_pixels);
  const xcb_gcontext_t gc = xcb_generate_id(connection_);
  xcb_create_gc(connection_, gc, pixmap, 0, nullptr);
  // X colour channels have 16 bits; multiplying by 257 repeats the byte, so 0x12 becomes 0x1212
  // and 255 becomes 65535.
  for (const Fill& fill : fills) {
    // Allocated through the colormap so that every visual, indexed ones too, gets the colour.
    auto* colour =
        xcb_alloc_color_reply(connection_,
                              xcb_alloc_color(connection_, screen->default_colormap, fill.colour.red * 257,
                                              fill.colour.green * 257, fill.colour.blue * 257),
                              nullptr);
    if (colour == nullptr) throw std::runtime_error("AllocColor failed");
    const std::uint32_t foreground = colour->pixel;
    std::free(colour);
    xcb_change_gc(connection_, gc, XCB_GC_FOREGROUND, &foreground);
    const xcb_rectangle_t rectangle = {static_cast<std::int16_t>(fill.x), static_cast<std::int16_t>(fill.y),
                                       static_cast<std::uint16_t>(fill.width),
                                       static_cast<std::uint16_t>(fill.height)};
    xcb_poly_fill_rectangle(connection_, pixmap, gc, 1, &rectangle);
  }
  xcb_change_window_attributes(connection_, screen->root, XCB_CW_BACK_PIXMAP, &pixmap);
  // A new background pixmap is not shown until the window is cleared; width and height 0 reach to
  // the far edges.
  xcb_clear_area(connection_, 0, screen->root, 0, 0, 0, 0);
  xcb_free_gc(connection_, gc);
  // The server keeps the pixmap alive for as long as the root window uses it as background.
  xcb_free_pixmap(connection_, pixmap);
  // Requests are handled in order, so this reply shows that the painting before it is done; it
  // also flushes the queue.
  std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

}  // namespace screenshot_test

namespace screenshot_test {

void Xvfb::set_resources(const std::string& resources) {
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
  // Format 8 means the length counts bytes; replace mode drops any earlier value.
  xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, screen->root, XCB_ATOM_RESOURCE_MANAGER,
                      XCB_ATOM_STRING, 8, static_cast<std::uint32_t>(resources.size()), resources.data());
  std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

}  // namespace screenshot_test
