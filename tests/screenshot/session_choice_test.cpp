/*
 * Checks the rule by which is_wayland_session tells a Wayland session from the values of two
 * environment variables.
 */
#include <gtest/gtest.h>

#include "tools/screenshot/screen_capture.hpp"

namespace corvane_client::tools::screenshot {
namespace {

TEST(SessionChoiceTest, WaylandByExactSessionTypeOrLowerCasedDisplayName) {
  // Either value is enough, so "x11" with "wayland-0" counts as Wayland. The session type must
  // match exactly, with no other case or spaces, while the display name may hold "wayland"
  // anywhere and in any case.
  const struct {
    const char* session_type;
    const char* wayland_display;
    bool wayland;
  } cases[] = {
      {"", "", false},
      {"x11", "", false},
      {"wayland", "", true},
      {"Wayland", "", false},
      {"WAYLAND", "", false},
      {" wayland", "", false},
      {"wayland ", "", false},
      {"", "wayland-0", true},
      {"", "Wayland-1", true},
      {"", "WAYLAND", true},
      {"", "/run/user/1000/wayland-1", true},
      {"", "my-WayLand-display", true},
      {"", "way-land", false},
      {"", ":0", false},
      {"x11", "wayland-0", true},
      {"tty", "weston", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_wayland_session(c.session_type, c.wayland_display), c.wayland)
        << "XDG_SESSION_TYPE=\"" << c.session_type << "\" WAYLAND_DISPLAY=\"" << c.wayland_display << "\"";
}

}  // namespace
}  // namespace corvane_client::tools::screenshot
