// The screenshot tool on a real X server: Xvfb at several depths with a known root window.
#include <gtest/gtest.h>

#include "scoped_env.hpp"
#include "support/decoded_output.hpp"
#include "support/expected_picture.hpp"
#include "support/xvfb.hpp"
#include "tools/screenshot.hpp"

namespace screenshot_test {
namespace {

using corvane_client::tools::screenshot::capture;
using corvane_test::ScopedEnv;

constexpr Rgb RED{255, 0, 0}, green{0, 255, 0}, blue{0, 0, 255}, white{255, 255, 255}, cyan{0, 255, 255},
    black{0, 0, 0};

// Quadrants, a one-pixel column on the middle line and one-pixel corners: wrong order of
// channels, rows or columns, or an offset of one pixel, all show.
std::vector<Fill> quadrants(int width, int height, bool exact_colours) {
  // Order matters, as the column and corner pixels must lie on top. The right and lower parts take
  // the remainder of an odd size: 641 splits into 320 and 321, so no gap is left.
  std::vector<Fill> fills = {
      {0, 0, width / 2, height / 2, RED},
      {width / 2, 0, width - width / 2, height / 2, green},
      {0, height / 2, width / 2, height - height / 2, blue},
      {width / 2, height / 2, width - width / 2, height - height / 2, white},
      {width / 2, 0, 1, height, cyan},
      {0, 0, 1, 1, white},
      {width - 1, height - 1, 1, 1, black},
  };
  if (exact_colours) {
    // Channels that are neither 0 nor 255, where masks and shifts must be exact.
    fills.push_back({10, 20, 30, 40, {0x12, 0x34, 0x56}});
    // Placed from the far corner, so that it fits all sizes used: at 641x479 it starts at (581,
    // 409).
    fills.push_back({width - 60, height - 70, 50, 40, {128, 64, 200}});
  }
  return fills;
}

struct ServerCase {
  int width, height, depth;
  // False for depth 16, where 5 or 6 bits a channel keep 0 and 255 but not 0x12. Depth 8 counts as
  // exact, because its pixels are indexes into a colormap that holds the full colours.
  bool exact_colours;  // every 8-bit colour survives the depth
};

// gtest finds this by argument lookup and prints a case as "1920x1080x24" instead of raw bytes.
void PrintTo(const ServerCase& server, std::ostream* out) {
  *out << server.width << "x" << server.height << "x" << server.depth;
}

class X11CaptureTest : public ::testing::TestWithParam<ServerCase> {};

// Paints the server and computes the expected picture from the same fills, then compares every
// pixel.
TEST_P(X11CaptureTest, CapturesTheWholeRootWindowAsRgbaPng) {
  const ServerCase server = GetParam();
  Xvfb xvfb(server.width, server.height, server.depth);
  const auto fills = quadrants(server.width, server.height, server.exact_colours);
  xvfb.paint(fills);
  // WAYLAND_DISPLAY is removed so that the session the tests run in cannot turn the capture away
  // from X11.
  ScopedEnv env{{"DISPLAY", xvfb.display()}, {"XDG_SESSION_TYPE", "x11"}, {"WAYLAND_DISPLAY", std::nullopt}};

  const auto output = capture();
  ASSERT_TRUE(output) << output.error();
  const Picture picture = decode_output(*output);
  EXPECT_EQ(picture.width, std::uint32_t(server.width));
  EXPECT_EQ(picture.height, std::uint32_t(server.height));
  EXPECT_TRUE(same_pixels(picture, paint_picture(server.width, server.height, fills)));
}

// The odd size tests row handling: 641 pixels of two bytes make 1282 bytes, not a multiple of
// four, so padding at the end of a row must be skipped.
INSTANTIATE_TEST_SUITE_P(Depths, X11CaptureTest,
                         ::testing::Values(ServerCase{1920, 1080, 24, true},
                                           ServerCase{1920, 1080, 16, false}, ServerCase{1920, 1080, 8, true},
                                           ServerCase{1024, 768, 30, true}, ServerCase{641, 479, 24, true},
                                           ServerCase{641, 479, 16, false}),
                         [](const auto& instance) {
                           // gtest allows just letters, digits and underscores in these names, and
                           // they must be unique, hence "x" as separator.
                           return std::to_string(instance.param.width) + "x" +
                                  std::to_string(instance.param.height) + "x" +
                                  std::to_string(instance.param.depth);
                         });

// Only the exact word "wayland" in XDG_SESSION_TYPE, or "wayland" in any case in
// WAYLAND_DISPLAY, leaves X11; here neither does, so the X server answers.
TEST(X11SessionChoiceTest, NearMissesOfWaylandStillCaptureFromX11) {
  Xvfb xvfb(800, 600, 24);
  xvfb.paint({{0, 0, 800, 600, green}});
  // Each pair is a session type and a Wayland display: wrong case, a trailing space and a split
  // word.
  const std::pair<const char*, const char*> near_misses[] = {
      {"Wayland", ""}, {"WAYLAND", ":0"}, {"wayland ", "x11"}, {"", "way land"}};
  for (const auto& [session_type, wayland_display] : near_misses) {
    // The bus address leads nowhere, so no desktop service can supply the picture; the green read
    // below has to come from the X server.
    ScopedEnv env{{"DISPLAY", xvfb.display()},
                  {"XDG_SESSION_TYPE", session_type},
                  {"WAYLAND_DISPLAY", wayland_display},
                  {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"}};
    const auto output = capture();
    ASSERT_TRUE(output) << session_type << " / " << wayland_display << ": " << output.error();
    EXPECT_EQ(decode_output(*output).at(400, 300), green);
  }
}

// Goes through the ways of failing before a capture starts: no display name, an unreachable or
// malformed one, and a server without the needed extension. Messages are compared whole, so
// rewording them in the tool means changing them here.
TEST(X11CaptureErrorsTest, ScreensThatCannotBeListedAreReported) {
  // A working server with RandR switched off, used by the last case.
  Xvfb without_randr(640, 480, 24, {"-extension", "RANDR"});
  const struct {
    std::optional<std::string> display;
    std::string expected;
  } cases[] = {
      {std::nullopt, "Cannot list screens: cannot connect to the X server: DISPLAY is not set"},
      {"", "Cannot list screens: cannot connect to the X server: DISPLAY is not set"},
      {":4321",
       "Cannot list screens: cannot connect to the X server \":4321\": the server cannot be "
       "reached"},
      {"no display name",
       "Cannot list screens: cannot connect to the X server \"no display name\": invalid display "
       "name"},
      {without_randr.display(), "Cannot list screens: the X server has no RandR extension"},
  };
  // Both session variables are unset for each case, so that X11 is chosen whatever the surrounding
  // session is.
  for (const auto& c : cases) {
    ScopedEnv env{
        {"DISPLAY", c.display}, {"XDG_SESSION_TYPE", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}};
    const auto output = capture();
    // Must stop the test here, since error() may be read just when there is no value.
    ASSERT_FALSE(output) << c.expected;
    EXPECT_EQ(output.error(), c.expected);
  }
}

}  // namespace
}  // namespace screenshot_test
