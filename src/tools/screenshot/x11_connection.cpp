/*
 * Connects to the X server named by DISPLAY and puts connection failures and X errors into words.
 * open() returns an object only when the connection works, with its screen set; that screen lies
 * in the connection's setup data and lasts no longer than the connection.
 */
#include "tools/screenshot/x11_connection.hpp"

#include <fmt/format.h>

#include <array>
#include <string_view>

namespace corvane_client::tools::screenshot {
namespace {

std::string_view connection_failure(int code) {
  switch (code) {
    case XCB_CONN_ERROR: return "the server cannot be reached";
    case XCB_CONN_CLOSED_EXT_NOTSUPPORTED: return "an extension is not supported";
    case XCB_CONN_CLOSED_MEM_INSUFFICIENT: return "out of memory";
    case XCB_CONN_CLOSED_REQ_LEN_EXCEED: return "request too long";
    case XCB_CONN_CLOSED_PARSE_ERR: return "invalid display name";
    case XCB_CONN_CLOSED_INVALID_SCREEN: return "the display has no such screen";
    default: return "unknown connection error";
  }
}

}  // namespace

std::expected<X11Connection, std::string> X11Connection::open() {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0')
    return std::unexpected(std::string("cannot connect to the X server: DISPLAY is not set"));
  // Filled in by xcb_connect from the display name: ":0.1" gives 1.
  int screen_number = 0;
  X11Connection connection;
  connection.connection_.reset(xcb_connect(display, &screen_number));
  // xcb_connect returns an object even when it fails, so this is the test for success, not a null
  // check.
  if (const int code = xcb_connection_has_error(connection.get()); code != 0)
    return std::unexpected(
        fmt::format("cannot connect to the X server \"{}\": {}", display, connection_failure(code)));
  auto roots = xcb_setup_roots_iterator(xcb_get_setup(connection.get()));
  // Screen records vary in length and cannot be indexed, so the iterator steps to the wanted one.
  for (int i = 0; i < screen_number && roots.rem > 0; ++i) xcb_screen_next(&roots);
  connection.screen_ = roots.data;
  return connection;
}

std::string describe_x_error(xcb_generic_error_t* error) {
  // XCB leaves the error null when a reply is missing because the connection failed.
  if (error == nullptr) return "the connection to the X server broke";
  // Indexed by the core protocol's error codes, so 3 reads "X error 3 (BadWindow)". Code 0 is no
  // error and has an empty place; extension errors lie beyond the table and appear as a number.
  static constexpr std::array<std::string_view, 18> NAMES = {
      "",          "BadRequest", "BadValue",    "BadWindow",   "BadPixmap", "BadAtom",
      "BadCursor", "BadFont",    "BadMatch",    "BadDrawable", "BadAccess", "BadAlloc",
      "BadColor",  "BadGC",      "BadIDChoice", "BadName",     "BadLength", "BadImplementation"};
  // Copied out first because the error is freed on the next line; the caller's pointer is invalid
  // afterwards.
  const unsigned code = error->error_code;
  std::free(error);
  if (code > 0 && code < NAMES.size()) return fmt::format("X error {} ({})", code, NAMES[code]);
  return fmt::format("X error {}", code);
}

}  // namespace corvane_client::tools::screenshot
