/*
 * Checks the emulation and resize tools both by their answer and by what the page then observes:
 * its inner size, its colour scheme query and how long a fetch takes. The answer has one line per
 * step carried out, with an error in place of the step's line when Chrome refuses it. Steps that
 * lack a parameter are left out silently. The fixture loads a page first, so that scripts and
 * fetches have a document to run in.
 */
#include "browser_harness.hpp"
#include "test_pages.hpp"

#include <gtest/gtest.h>

namespace browser_tools_test {
namespace {

class EmulationToolsTest : public ::testing::Test {
 protected:
  void SetUp() override { browser.navigate(server.url("/quiet.html")); }

  // How many milliseconds a fetch from the page server takes, or "failed".
  nlohmann::json fetch_time() {
    // The random query makes a new URL for each fetch, so a cached copy cannot answer and hide the
    // latency. A failed fetch gives a string instead of a number, which callers must tell apart.
    return browser.evaluate(
        "(async () => { const start = performance.now();"
        " try { await fetch('" +
        server.url("/app.js") +
        "?' + Math.random()); }"
        " catch { return 'failed'; } return performance.now() - start; })()");
  }

  HttpServer server{test_pages()};
  BrowserHarness browser;
};

TEST_F(EmulationToolsTest, AppliesEveryStepInOrderOneLineEach) {
  // The device name is accepted but adds no line to the answer.
  EXPECT_EQ(browser.text("emulate", R"({"device": "iPhone", "network": "Slow 3G",
                                        "cpu_throttling_rate": 4, "latitude": 52.52,
                                        "longitude": 13.405, "viewport_width": 800,
                                        "viewport_height": 600, "color_scheme": "dark"})"),
            "Applied emulation:\nNetwork: Slow 3G\nCPU throttling: 4x\n"
            "Geolocation: (52.52, 13.405)\nViewport: 800x600\nColor scheme: dark");
  // Asks the page itself, since the tool's text alone would not show that the settings took hold.
  EXPECT_EQ(browser.evaluate("innerWidth"), 800);
  EXPECT_EQ(browser.evaluate("innerHeight"), 600);
  EXPECT_EQ(browser.evaluate("matchMedia('(prefers-color-scheme: dark)').matches"), true);
}

TEST_F(EmulationToolsTest, NetworkPresetsMatchNamesExactly) {
  EXPECT_EQ(browser.text("emulate", R"({"network": "Offline"})"), "Applied emulation:\nNetwork: Offline");
  EXPECT_EQ(fetch_time(), "failed");
  // Each preset's latency delays every fetch; a name that differs in case is no preset and
  // turns throttling off. Chrome hands new conditions to its network service without waiting,
  // so a fetch sent at once may still run under the old ones: wait until the new ones hold.
  struct Case {
    const char* network;
    double min_ms;
    double below_ms;
  };
  // The ranges include min_ms and exclude below_ms; 1e9 stands for no real upper limit. The order
  // matters: "offline" comes after "Fast 3G", so a fetch under 563 ms shows that the earlier
  // throttling has gone.
  for (const auto& [network, min_ms, below_ms] : {Case{"Slow 3G", 2000, 1e9}, Case{"Fast 3G", 563, 2000},
                                                  Case{"offline", 0, 563}, Case{"fast 3G", 0, 563}}) {
    // The answer repeats the given name even when it matches no preset.
    EXPECT_EQ(browser.text("emulate", nlohmann::json{{"network", network}}.dump()),
              std::string("Applied emulation:\nNetwork: ") + network);
    nlohmann::json time;
    EXPECT_TRUE(eventually([&] {
      time = fetch_time();
      // The type is tested first because get<double>() throws on the string "failed", which
      // fetches may still give just after the "Offline" step.
      return time.is_number() && time.get<double>() >= min_ms && time.get<double>() < below_ms;
    })) << network
        << ": " << time;
  }
}

TEST_F(EmulationToolsTest, AFailedStepDoesNotStopTheOthers) {
  // Chrome refuses a latitude past the pole and a viewport wider than 10000000 pixels.
  EXPECT_EQ(browser.text("emulate", R"({"cpu_throttling_rate": 0, "latitude": 91, "longitude": 0,
                                        "viewport_width": 20000000, "viewport_height": 480,
                                        "color_scheme": "light"})"),
            "Applied emulation:\nCPU throttling: 0x\n"
            "Geolocation error: CDP protocol error (code -32000): Invalid geolocation\n"
            "Viewport error: CDP protocol error (code -32602): Width and height values must be "
            "positive, not greater than 10000000\nColor scheme: light");
  // The colour scheme comes after both refused steps, so its effect shows that they did not end
  // the run.
  EXPECT_EQ(browser.evaluate("matchMedia('(prefers-color-scheme: light)').matches"), true);
  EXPECT_EQ(browser.text("resize_page", R"({"width": 20000000, "height": 10})"),
            "Resize error: CDP protocol error (code -32602): Width and height values must be "
            "positive, not greater than 10000000");
}

TEST_F(EmulationToolsTest, StepsNeedAllTheirParameters) {
  // Latitude and longitude count only as a pair, as do viewport width and height. Half a pair, or
  // a device alone, leaves no step to apply.
  for (const char* params : {"{}", R"({"latitude": 1})", R"({"longitude": 1})", R"({"viewport_width": 800})",
                             R"({"device": "Pixel 7"})"}) {
    EXPECT_EQ(browser.text("emulate", params), "No emulation parameters provided.") << params;
  }
  // Numbers are printed in short form: 2.5 stays as it is, while 151.0 becomes 151.
  EXPECT_EQ(browser.text("emulate", R"({"cpu_throttling_rate": 2.5, "latitude": -33.8688,
                                        "longitude": 151.0})"),
            "Applied emulation:\nCPU throttling: 2.5x\nGeolocation: (-33.8688, 151)");
}

TEST_F(EmulationToolsTest, ResizePage) {
  EXPECT_EQ(browser.text("resize_page", R"({"width": 800, "height": 600})"), "Resized to 800x600");
  EXPECT_EQ(browser.evaluate("[innerWidth, innerHeight]"), nlohmann::json({800, 600}));
}

}  // namespace
}  // namespace browser_tools_test
