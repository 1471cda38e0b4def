/*
 * Finds the visible top-level window of a given process over its own X connection, then measures
 * it, asks it to close or counts its coloured pixels. The three public queries all start with the
 * window search, which remembers its first hit, and they report an empty result or false when
 * there is no window or a reply fails. Requests are answered synchronously, so each reply costs a
 * round trip to the server.
 */
#include "status_window_probe.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

namespace corvane_e2e {
namespace {

template <typename Reply>
using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;

// XCB allocates replies with malloc, hence free as the deleter. A null reply, which signals an
// error, may be wrapped too: the deleter is not run for it.
template <typename Reply>
ReplyPtr<Reply> owned(Reply* reply) {
  return ReplyPtr<Reply>(reply, &std::free);
}

xcb_atom_t intern(xcb_connection_t* connection, std::string_view name) {
  // The argument 1 means "only if it exists": a name unknown to the server gives XCB_ATOM_NONE
  // instead of being created.
  auto reply = owned(xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 1, static_cast<std::uint16_t>(name.size()), name.data()),
      nullptr));
  return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

}  // namespace

StatusWindowProbe::StatusWindowProbe(pid_t pid, const char* display) : pid_(pid) {
  connection_ = xcb_connect(display, nullptr);
  // xcb_connect does not return null on failure but a connection in an error state, which must
  // still be disconnected. `root_` then stays 0, and the window search tests the state again
  // before using it.
  if (xcb_connection_has_error(connection_)) return;
  root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
}

StatusWindowProbe::~StatusWindowProbe() { xcb_disconnect(connection_); }

std::optional<xcb_window_t> StatusWindowProbe::find_window() {
  // Once found, the id is kept for the probe's lifetime, and neither owner nor map state is
  // checked again.
  if (window_) return window_;
  if (xcb_connection_has_error(connection_)) return std::nullopt;
  const auto pid_atom = intern(connection_, "_NET_WM_PID");
  auto tree = owned(xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root_), nullptr));
  if (!tree) return std::nullopt;
  const auto* children = xcb_query_tree_children(tree.get());
  for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
    auto property = owned(xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, children[i], pid_atom, XCB_ATOM_CARDINAL, 0, 1),
        nullptr));
    // A window without the property, or with one of another type, yields length 0 and is skipped.
    if (!property || xcb_get_property_value_length(property.get()) != 4) continue;
    std::uint32_t owner = 0;
    std::memcpy(&owner, xcb_get_property_value(property.get()), 4);
    auto attributes = owned(xcb_get_window_attributes_reply(
        connection_, xcb_get_window_attributes(connection_, children[i]), nullptr));
    // A process may own unmapped windows as well; only a viewable one can be read off the screen.
    if (static_cast<pid_t>(owner) == pid_ && attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE)
      return window_ = children[i];
  }
  return std::nullopt;
}

std::optional<std::pair<int, int>> StatusWindowProbe::size() {
  const auto window = find_window();
  if (!window) return std::nullopt;
  auto geometry = owned(xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, *window), nullptr));
  if (!geometry) return std::nullopt;
  return std::pair<int, int>(geometry->width, geometry->height);
}

bool StatusWindowProbe::close() {
  const auto window = find_window();
  if (!window) return false;
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = *window;
  event.type = intern(connection_, "WM_PROTOCOLS");
  event.data.data32[0] = intern(connection_, "WM_DELETE_WINDOW");
  event.data.data32[1] = XCB_CURRENT_TIME;
  // With an empty event mask the server delivers the event to the client that created the window,
  // whatever events it selected.
  xcb_send_event(connection_, 0, *window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
  // A round trip: the server has sent the message on before this connection may close.
  return owned(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr)) != nullptr;
}

std::optional<WindowColours> StatusWindowProbe::colours() {
  const auto window = find_window();
  if (!window) return std::nullopt;
  // Other programs on the same display (Chrome among them) may cover it.
  const std::uint32_t above = XCB_STACK_MODE_ABOVE;
  xcb_configure_window(connection_, *window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
  // The position is relative to the parent. The window is a direct child of the root, so x and y
  // serve as root coordinates below.
  auto geometry = owned(xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, *window), nullptr));
  if (!geometry) return std::nullopt;
  // Read from the root: what is on the screen, not the window's (possibly stale) contents.
  auto image =
      owned(xcb_get_image_reply(connection_,
                                xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, geometry->x,
                                              geometry->y, geometry->width, geometry->height, ~0u),
                                nullptr));
  if (!image) return std::nullopt;
  const auto* pixels = xcb_get_image_data(image.get());
  const int length = xcb_get_image_data_length(image.get());
  WindowColours seen;
  for (int at = 0; at + 3 < length; at += 4) {  // 32 bits per pixel: blue, green, red, unused
    const int b = pixels[at], g = pixels[at + 1], r = pixels[at + 2];
    // Text is blended into the grey panel, which keeps the hue: judge by channel differences.
    if (r - g > 50 && r - b > 50 && std::abs(g - b) < 20) ++seen.red;
    // Half blended over a grey of 50, 50, 50, the amber 255, 200, 50 becomes about 152, 125, 50:
    // the differences 102 and 75 still pass.
    if (r - b > 80 && g - b > 60 && r >= g) ++seen.amber;
    if (g - r > 50 && g - b > 50 && std::abs(r - b) < 20) ++seen.green;
    if (std::min({r, g, b}) >= 200) ++seen.bright;
  }
  return seen;
}

}  // namespace corvane_e2e
