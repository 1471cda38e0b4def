// The status window's start on X servers that are late, gone, lacking OpenGL 3.0 or resetting:
// the window appears, or the client says why in one ERROR line and ends with status 1.
#include "client_process.hpp"
#include "status_window_probe.hpp"
#include "support/xvfb.hpp"

#include "common/closed_pipes.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <atomic>
#include <filesystem>
#include <iostream>
#include <optional>
#include <sstream>
#include <thread>

using namespace corvane_test;
using corvane_e2e::StatusWindowProbe;
using screenshot_test::Xvfb;
using namespace std::chrono_literals;

namespace {

constexpr auto UNREACHABLE_SERVER = "http://127.0.0.1:1";

// A display number no X server uses now: far above the ones Xvfb -displayfd picks for the
// other tests, and apart for each test process.
std::string unused_display() {
  for (int number = 300 + ::getpid() % 600;; ++number) {
    if (!std::filesystem::exists(fmt::format("/tmp/.X{}-lock", number)) &&
        !std::filesystem::exists(fmt::format("/tmp/.X11-unix/X{}", number)))
      return fmt::format(":{}", number);
  }
}

// A private X server that may reset: it holds no connection of its own.
Xvfb x_server(const std::vector<std::string>& arguments) { return Xvfb(1024, 768, 24, arguments, false); }

ClientProcess client_on(const std::string& display,
                        std::map<std::string, std::optional<std::string>> environment = {}) {
  environment["DISPLAY"] = display;
  environment["WAYLAND_DISPLAY"] = std::nullopt;
  // Without Chrome on PATH: its detection would only slow every start down.
  return ClientProcess(
      {.server_url = UNREACHABLE_SERVER, .chrome_on_path = false, .environment = std::move(environment)});
}

// Whether the client's window is mapped, asked on a connection of its own that ends at once: one
// more short-lived client of the X server.
bool shows_window(const ClientProcess& client, const std::string& display) {
  StatusWindowProbe probe(client.pid(), display.c_str());
  return probe.size().has_value();
}

// The client's ERROR lines.
std::vector<std::string> error_lines(const ClientProcess& client) {
  std::vector<std::string> lines;
  std::istringstream out(client.stdout_text());
  for (std::string line; std::getline(out, line);)
    if (line.find(" ERROR ") != std::string::npos) lines.push_back(line);
  return lines;
}

}  // namespace

TEST(WindowStart, AppearsOnAnXServerThatComesUpAfterTheClient) {
  const auto display = unused_display();
  auto client = client_on(display);
  std::this_thread::sleep_for(1500ms);
  const auto late = x_server({display});
  ASSERT_TRUE(eventually([&] { return shows_window(client, display) || !client.running(); }));
  ASSERT_TRUE(client.running()) << "ended with status " << client.wait_exit().value_or(-1) << ":\n"
                                << client.stdout_text() << client.stderr_text();
  StatusWindowProbe window(client.pid(), display.c_str());
  ASSERT_TRUE(window.close());
  EXPECT_EQ(client.wait_exit(), 0);
  EXPECT_TRUE(error_lines(client).empty()) << client.stdout_text();
}

TEST(WindowStart, ADisplayThatCannotShowTheWindowEndsWithStatusOneAndOneLineSayingWhy) {
  struct Case {
    const char* name;
    std::vector<std::string> server_arguments;  // no server at all when empty
    std::map<std::string, std::optional<std::string>> environment;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"a display that never comes", {}, {}, "the display accepts no connection"},
      {"no OpenGL 3.0", {"-noreset"}, {{"MESA_GL_VERSION_OVERRIDE", "2.1"}}, "no OpenGL 3.0 context: "},
      {"no GLX", {"-noreset", "-extension", "GLX"}, {}, "cannot open the window: "},
      // Never clears, so not waited for.
      {"an unknown video driver",
       {"-noreset"},
       {{"SDL_VIDEODRIVER", "nosuch"}},
       "the video driver cannot start (nosuch not available)"},
  };
  for (const auto& c : cases) {
    std::optional<Xvfb> server;
    if (!c.server_arguments.empty()) server.emplace(1024, 768, 24, c.server_arguments, false);
    const auto display = server ? server->display() : unused_display();
    auto client = client_on(display, c.environment);
    EXPECT_EQ(client.wait_exit(), 1) << c.name;
    const auto errors = error_lines(client);
    if (errors.size() != 1) {
      ADD_FAILURE() << c.name << ": " << errors.size() << " ERROR lines:\n" << client.stdout_text();
      continue;
    }
    EXPECT_NE(
        errors[0].find(fmt::format("corvane_client: the status window cannot be shown on DISPLAY=\"{}\": {}",
                                   display, c.reason)),
        std::string::npos)
        << c.name << ": " << errors[0];
    // The X11 driver alone: no word from a Wayland attempt.
    EXPECT_EQ(client.stderr_text(), "") << c.name;
  }
}

// An X server without -noreset drops a client whose connection set-up it has not answered when
// its last other client leaves. Short-lived clients come and go all the time here (the window
// poller among them), every processor is busy, and each client start must still show its window.
TEST(StatusWindow, AppearsAtEveryStartOnAnXServerThatResetsWhenItsLastClientLeaves) {
  // Our own connections may be dropped by a reset just as the client's are.
  common::closed_pipes::fail_writes_with_epipe();
  const auto server = x_server({});
  const auto& display = server.display();
  std::atomic<bool> done = false;
  std::vector<std::jthread> load;
  for (unsigned i = 0; i < std::max(1u, std::thread::hardware_concurrency()); ++i)
    load.emplace_back([&] {
      while (!done) {}
    });
  for (int i = 0; i < 2; ++i)
    load.emplace_back([&] {
      while (!done) {
        xcb_connection_t* passing = xcb_connect(display.c_str(), nullptr);
        std::free(xcb_get_input_focus_reply(passing, xcb_get_input_focus(passing), nullptr));
        xcb_disconnect(passing);
        std::this_thread::sleep_for(5ms);
      }
    });

  constexpr int STARTS = 40;
  int windows = 0;
  const auto began = std::chrono::steady_clock::now();
  for (int start = 0; start < STARTS; ++start) {
    auto client = client_on(display);
    const bool shown =
        eventually([&] { return shows_window(client, display) || !client.running(); }) && client.running();
    if (shown) {
      ++windows;
    } else {
      ADD_FAILURE() << "start " << start << ": no window; status " << client.wait_exit().value_or(-1) << "\n"
                    << client.stdout_text() << client.stderr_text();
    }
  }
  done = true;
  std::cout << fmt::format("windows: {} of {} starts, {:.1f} s\n", windows, STARTS,
                           std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
  EXPECT_EQ(windows, STARTS);
}
