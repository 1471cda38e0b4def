// Times the screenshot tool on a 1920x1080 X11 desktop, step by step, and ImageMagick's
// `import -window root png:-` on the same picture in the same run.
//   screenshot_bench [ROUNDS]
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <random>
#include <vector>

#include "piped_process.hpp"
#include "support/xvfb.hpp"
#include "tools/screenshot.hpp"
#include "tools/screenshot/base64.hpp"
#include "tools/screenshot/png.hpp"
#include "tools/screenshot/screens.hpp"
#include "tools/screenshot/x11_capture.hpp"

namespace {

namespace shot = corvane_client::tools::screenshot;
using screenshot_test::Fill;
using Clock = std::chrono::steady_clock;

// A desktop-like picture: a vertical gradient, a few windows with title bars, and many short
// "words" of text in them.
std::vector<Fill> desktop() {
  std::vector<Fill> fills;
  // 270 strips, each 4 pixels high: red climbs from 30 to 119 and green from 60 to 113 down the
  // screen, while blue stays at 140. The strips come first in the list, and windows, title bars
  // and words follow back to front.
  for (int y = 0; y < 1080; y += 4)
    fills.push_back({0, y, 1920, 4, {std::uint8_t(30 + y / 12), std::uint8_t(60 + y / 20), 140}});
  // The fixed seed gives the same words in every run, so times and PNG sizes can be compared
  // between runs.
  std::mt19937 random(7);
  const Fill windows[] = {{80, 60, 900, 640, {250, 250, 250}},
                          {700, 300, 1100, 700, {245, 245, 240}},
                          {1300, 100, 560, 420, {40, 42, 54}}};
  for (const Fill& window : windows) {
    fills.push_back(window);
    fills.push_back({window.x, window.y, window.width, 28, {200, 200, 210}});
    // Words must stand out: light ink (200 to 239) on the third window, whose red is 42, and dark
    // ink (0 to 59) on the others. Ink + 10 is at most 249, so it still fits a byte.
    const bool dark = window.colour.red < 128;
    // The first line lies 40 pixels down, below the 28-pixel title bar. In the first window (top
    // 60, height 640) lines run from 100 to 676, 33 of them; one at 694 would cross the bottom
    // edge at 700.
    for (int line = window.y + 40; line + 12 < window.y + window.height; line += 18)
      for (int x = window.x + 12; x < window.x + window.width - 60;) {
        // 8 to 57 pixels wide. A word starts at least 61 pixels before the right edge, so even the
        // widest stays inside the window.
        const int word = 8 + static_cast<int>(random() % 50);
        const auto ink = static_cast<std::uint8_t>(dark ? 200 + random() % 40 : random() % 60);
        fills.push_back({x, line, word, 10, {ink, ink, std::uint8_t(ink + 10)}});
        x += word + 6;
      }
  }
  return fills;
}

// Sorts its own copy. The samples must not be empty; an even count gives the upper of the two
// middle values.
double median_ms(std::vector<double> samples) {
  std::ranges::sort(samples);
  return samples[samples.size() / 2];
}

double time_ms(const std::function<void()>& work) {
  const auto start = Clock::now();
  work();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  // atoi gives 0 for text that is no number, and max lifts that to 1, so each median has a sample.
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  screenshot_test::Xvfb xvfb(1920, 1080, 24);
  xvfb.paint(desktop());
  // Must come before the first capture: both the tool and the import child are to find the Xvfb
  // display, not the user's.
  setenv("DISPLAY", xvfb.display().c_str(), 1);
  unsetenv("XDG_SESSION_TYPE");
  unsetenv("WAYLAND_DISPLAY");

  std::vector<double> list, grab, png, base64, whole, import;
  std::size_t png_bytes = 0, import_bytes = 0;
  for (int round = 0; round < rounds; ++round) {
    std::vector<shot::Screen> screens;
    shot::RgbaImage image;
    std::vector<std::uint8_t> file;
    list.push_back(time_ms([&] { screens = shot::list_screens().value(); }));
    grab.push_back(time_ms([&] { image = shot::capture_x11(screens.front()).value(); }));
    png.push_back(time_ms([&] { file = shot::encode_png(image).value(); }));
    base64.push_back(time_ms([&] { (void)shot::base64_encode(file); }));
    png_bytes = file.size();
    whole.push_back(time_ms([&] { (void)shot::capture().value(); }));
    import.push_back(time_ms([&] {
      corvane_test::PipedProcess child({"import", "-window", "root", "png:-"});
    // Reads to the end before waiting, because a child blocked on a full pipe would not exit. The
    // time thus covers starting import as well as its capture and encoding.
    import_bytes = child.read_all().size();
    child.wait();
  }));
}

fmt::print("1920x1080 X11 screenshot, median of {} rounds\n", rounds);
fmt::print("  list screens (RandR)    {:8.2f} ms\n", median_ms(list));
fmt::print("  capture (GetImage+RGBA) {:8.2f} ms\n", median_ms(grab));
fmt::print("  PNG encode              {:8.2f} ms  ({} bytes)\n", median_ms(png), png_bytes);
fmt::print("  Base64                  {:8.2f} ms\n", median_ms(base64));
fmt::print("  capture() end to end    {:8.2f} ms\n", median_ms(whole));
fmt::print("  import -window root png {:8.2f} ms  ({} bytes)\n", median_ms(import), import_bytes);
return 0;
}
