// The Wayland capture through the wlroots screen-copy protocol on a real compositor (headless
// sway), checked against what grim captures of the same output. No GNOME Shell or portal
// answers on the private session bus, so both fail first.
#include <gtest/gtest.h>

#include "scoped_env.hpp"
#include "support/decoded_output.hpp"
#include "support/expected_picture.hpp"
#include "support/headless_sway.hpp"
#include "support/private_bus.hpp"
#include "support/xvfb.hpp"
#include "tools/screenshot.hpp"

namespace screenshot_test {
namespace {

using corvane_client::tools::screenshot::capture;
using corvane_test::ScopedEnv;

// Two halves and two differently coloured corner blocks, so that a flipped or shifted capture
// shows. The lower half is given the full height and relies on clipping: at 1080 rows it would run
// from 540 to 1620.
Picture sway_background(std::uint32_t width, std::uint32_t height) {
  return paint_picture(width, height,
                       {{0, 0, int(width), int(height) / 2, {220, 40, 30}},
                        {0, int(height) / 2, int(width), int(height), {20, 160, 90}},
                        {0, 0, 64, 48, {0x12, 0x34, 0x56}},
                        {int(width) - 100, int(height) - 80, 100, 80, {250, 250, 20}}});
}

struct WaylandEnv {
  std::optional<std::string> session_type;
  bool display_in_wayland_display;  // otherwise only XDG_SESSION_TYPE says Wayland
};

// Runs each X screen size against three ways of announcing the session. The X screens are left
// unpainted, so a picture taken from X would lack sway's colours.
TEST(WlrootsCaptureTest, CapturesTheScreenAsGrimDoes) {
  const std::uint32_t width = 1920, height = 1080;
  const Picture background = sway_background(width, height);
  HeadlessSway sway(width, height, background);
  PrivateBus empty_bus;
  // The X screen's size decides how much is expected: with 800x600 the capture must equal the top
  // left part of the larger output.
  const struct {
    int x_width, x_height;  // the X screen that names the area
    std::string grim_geometry;
  } cases[] = {
      {1920, 1080, ""},
      {800, 600, "0,0 800x600"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.x_width) + "x" + std::to_string(c.x_height));
    Xvfb xvfb(c.x_width, c.x_height, 24);
    for (const WaylandEnv& chosen :
         {WaylandEnv{"wayland", true}, WaylandEnv{std::nullopt, true}, WaylandEnv{"wayland", false}}) {
      // With the flag false the variable holds the socket's absolute path instead of its name,
      // which libwayland accepts as well.
      ScopedEnv env{{"DISPLAY", xvfb.display()},
                    {"XDG_SESSION_TYPE", chosen.session_type},
                    {"WAYLAND_DISPLAY", chosen.display_in_wayland_display
                                            ? sway.wayland_display()
                                            : sway.runtime_dir() + "/" + sway.wayland_display()},
                    {"XDG_RUNTIME_DIR", sway.runtime_dir()},
                    {"DBUS_SESSION_BUS_ADDRESS", empty_bus.address()}};
      const auto output = capture();
      ASSERT_TRUE(output) << output.error();
      const Picture picture = decode_output(*output);
      EXPECT_EQ(picture.width, std::uint32_t(c.x_width));
      EXPECT_EQ(picture.height, std::uint32_t(c.x_height));
      EXPECT_TRUE(same_pixels(picture, sway.grim(c.grim_geometry)));
      // Checked against the background's own colours, so that the test does not rest on grim
      // alone.
      EXPECT_EQ(picture.at(10, 10), (Rgb{0x12, 0x34, 0x56}));
      // The last row is in the lower half for both sizes: rows 1079 and 599 both lie below the
      // dividing line at 540.
      EXPECT_EQ(picture.at(10, c.x_height - 1), (Rgb{20, 160, 90}));
    }
  }
}

// ScopedEnv cannot be copied; returning it as a temporary builds it directly in the caller's
// variable, so it is restored once, at the end of the caller's scope.
ScopedEnv wayland_session(const Xvfb& xvfb, const HeadlessSway& sway, const PrivateBus& bus) {
  return ScopedEnv{{"DISPLAY", xvfb.display()},
                   {"XDG_SESSION_TYPE", "wayland"},
                   {"WAYLAND_DISPLAY", sway.wayland_display()},
                   {"XDG_RUNTIME_DIR", sway.runtime_dir()},
                   {"DBUS_SESSION_BUS_ADDRESS", bus.address()}};
}

// The X screen is 800x600 but the output just 640x480; the expected picture is the whole output,
// without any filling up to the X size.
TEST(WlrootsCaptureTest, AScreenLargerThanItsOutputGivesWhatTheOutputShows) {
  HeadlessSway sway(640, 480, sway_background(640, 480));
  PrivateBus empty_bus;
  Xvfb xvfb(800, 600, 24);
  auto env = wayland_session(xvfb, sway, empty_bus);
  const auto output = capture();
  ASSERT_TRUE(output) << output.error();
  EXPECT_TRUE(same_pixels(decode_output(*output), sway.grim()));
}

}  // namespace
}  // namespace screenshot_test
