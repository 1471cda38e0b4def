// The real corvane-client binary against the test server, with its window on the tests' X server.
#include "client_process.hpp"
#include "test_server.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

using namespace corvane_test;

namespace {

const std::map<std::string, std::optional<std::string>> WITHOUT_A_DISPLAY = {
    {"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}};

bool has_display() {
  const char* display = std::getenv("DISPLAY");
  return display && *display;
}

// The client's window as the X server sees it.
struct WindowView {
  uint16_t width = 0, height = 0;
  bool fixed_size = false;
  std::vector<uint32_t> pixels;  // 0x00RRGGBB

  int count_near(uint8_t r, uint8_t g, uint8_t b) const {
    int n = 0;
    for (auto p : pixels) {
      const int dr = int((p >> 16) & 0xff) - r, dg = int((p >> 8) & 0xff) - g, db = int(p & 0xff) - b;
      if (dr * dr + dg * dg + db * db < 300) ++n;
    }
    return n;
  }
};

// The window's _NET_WM_PID, or -1.
int window_pid(xcb_connection_t* c, xcb_atom_t pid_atom, xcb_window_t window) {
  auto* pid =
      xcb_get_property_reply(c, xcb_get_property(c, 0, window, pid_atom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
  int owner = -1;
  if (pid && xcb_get_property_value_length(pid) == 4)
    owner = static_cast<int>(*static_cast<const uint32_t*>(xcb_get_property_value(pid)));
  free(pid);
  return owner;
}

// The window that process `pid` shows: tests running beside this one show theirs on the same
// X server, under the same title.
std::optional<WindowView> find_window(int pid) {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) return std::nullopt;
  std::optional<WindowView> view;
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  auto* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 11, "_NET_WM_PID"), nullptr);
  const xcb_atom_t pid_atom = atom ? atom->atom : xcb_atom_t{XCB_ATOM_NONE};
  free(atom);
  auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
  if (!tree) {
    xcb_disconnect(c);
    return std::nullopt;
  }
  const auto* children = xcb_query_tree_children(tree);
  for (int i = 0; i < xcb_query_tree_children_length(tree) && !view; ++i) {
    auto* name = xcb_get_property_reply(
        c, xcb_get_property(c, 0, children[i], XCB_ATOM_WM_NAME, XCB_ATOM_ANY, 0, 256), nullptr);
    if (!name) continue;  // another test's window, gone meanwhile
    const std::string text(static_cast<const char*>(xcb_get_property_value(name)),
                           xcb_get_property_value_length(name));
    free(name);
    if (text != "Corvane Client" || window_pid(c, pid_atom, children[i]) != pid) continue;
    auto* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, children[i]), nullptr);
    if (!geometry) continue;
    view = WindowView{geometry->width, geometry->height, false, {}};
    free(geometry);
    // WM_SIZE_HINTS: flags, four obsolete fields, then min and max width and height.
    auto* hints = xcb_get_property_reply(
        c, xcb_get_property(c, 0, children[i], XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_ANY, 0, 18), nullptr);
    if (hints && xcb_get_property_value_length(hints) >= 9 * 4) {
      const auto* h = static_cast<const uint32_t*>(xcb_get_property_value(hints));
      constexpr uint32_t MIN_AND_MAX = (1u << 4) | (1u << 5);
      view->fixed_size = (h[0] & MIN_AND_MAX) == MIN_AND_MAX && h[5] == h[7] && h[6] == h[8];
    }
    free(hints);
    auto* image = xcb_get_image_reply(
        c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, children[i], 0, 0, view->width, view->height, ~0u),
        nullptr);
    if (image) {
      const auto* data = reinterpret_cast<const uint32_t*>(xcb_get_image_data(image));
      view->pixels.assign(data, data + xcb_get_image_data_length(image) / 4);
      free(image);
    }
  }
  free(tree);
  xcb_disconnect(c);
  return view;
}

// Saves the whole screen for a person to look at, when CORVANE_SCREENSHOT_DIR is set.
void save_screenshot(const std::string& name) {
  if (const char* dir = std::getenv("CORVANE_SCREENSHOT_DIR"))
    std::system(("import -window root " + std::string(dir) + "/" + name + ".png").c_str());
}

// The window once `shown` holds for it (frames come every 500 ms at the latest, but the first
// one can take a while on a software renderer, and over 20 s on a machine busy building).
std::optional<WindowView> wait_window(const ClientProcess& client,
                                      const std::function<bool(const WindowView&)>& shown) {
  const auto until = Clock::now() + 60s;
  std::optional<WindowView> view;
  while (Clock::now() < until) {
    view = find_window(client.pid());
    if (view && shown(*view)) break;
    std::this_thread::sleep_for(100ms);
  }
  return view;
}

// The window once it shows at least 20 pixels of the colour.
std::optional<WindowView> wait_window(const ClientProcess& client, uint8_t r, uint8_t g, uint8_t b) {
  return wait_window(client, [=](const WindowView& shown) { return shown.count_near(r, g, b) >= 20; });
}

// A TCP port that accepts connections but never speaks HTTP/2: the client stays connecting.
struct SilentListener {
  SilentListener() {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd, 8);
    socklen_t size = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    port = ntohs(address.sin_port);
  }
  ~SilentListener() { ::close(fd); }
  int fd;
  int port;
};

}  // namespace

TEST(ClientBinary, ServesASessionAndReconnectsEveryThreeSeconds) {
  if (!has_display()) GTEST_SKIP() << "needs an X server";
  TestServer server;
  server.set_registration("123456", "client-42");
  ClientProcess client({.server_url = server.url(), .environment = {{"COMPUTERNAME", "test-box"}}});

  const auto registration = server.wait_registration();
  ASSERT_TRUE(registration);
  EXPECT_EQ(registration->hostname(), "test-box");
  EXPECT_EQ(registration->capabilities(0), "core");
  auto session = server.wait_session();
  ASSERT_TRUE(session);
  auto init = session->next_response();
  ASSERT_TRUE(init);
  EXPECT_EQ(init->request_id(), "__init__");
  EXPECT_EQ(init->output(), "client-42");

  session->send("__keepalive__", "whatever", "not json");
  session->send("r1", "nope", "");
  session->send("c1", "__cancel__", R"({"target_request_id":"unknown"})");
  EXPECT_EQ(session->next_response()->request_id(), "__keepalive__");
  const auto unknown = session->next_response();
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->request_id(), "r1");
  EXPECT_EQ(unknown->error(), "Unknown tool: nope");
  EXPECT_FALSE(session->next_response(300ms));

  const auto closed_at = Clock::now();
  session->close();
  EXPECT_TRUE(client.wait_for_stderr("[grpc] Session ended, reconnecting in 3s...\n"));
  ASSERT_TRUE(server.wait_registration(2));
  EXPECT_GE(Clock::now() - closed_at, 2900ms);

  auto second = server.wait_session(2);
  ASSERT_TRUE(second);
  second->close(grpc::Status(grpc::StatusCode::UNAVAILABLE, "going away"));
  EXPECT_TRUE(client.wait_for_stderr(
      "[grpc] Session error: status: UNAVAILABLE, message: \"going away\", reconnecting in 3s...\n"));
  EXPECT_TRUE(server.wait_registration(3));
}

TEST(ClientBinary, WithoutAWindowTheProcessEndsWithStatusZero) {
  ClientProcess client({.server_url = "http://127.0.0.1:1", .environment = WITHOUT_A_DISPLAY});
  EXPECT_EQ(client.wait_exit(), 0);
  // No message of its own, and none from a window toolkit it had no reason to start; the session
  // may have failed a first attempt meanwhile.
  EXPECT_EQ(client.stdout_text().find(" ERROR "), std::string::npos) << client.stdout_text();
  std::istringstream errors(client.stderr_text());
  for (std::string line; std::getline(errors, line);) EXPECT_TRUE(line.starts_with("[grpc] ")) << line;
}

TEST(ClientBinary, LoggingFollowsTheEnvironment) {
  struct Case {
    std::optional<std::string> level;
    std::optional<std::string> no_color;
    bool logs;
    bool coloured;
  };
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, true, true},
      {"", std::nullopt, false, false},
      {"verbose", "", true, true},
      {"info,corvane_client=chatty", "1", true, false},
      {"error", "1", false, false},
      {"corvane_client::tools=info", "yes", true, false},
  };
  for (const auto& c : cases) {
    auto environment = WITHOUT_A_DISPLAY;
    environment.insert({{"SPDLOG_LEVEL", c.level}, {"NO_COLOR", c.no_color}});
    ClientProcess client({.server_url = "http://127.0.0.1:1", .environment = environment});
    ASSERT_EQ(client.wait_exit(), 0);
    const auto out = client.stdout_text();
    const auto label = c.level.value_or("<unset>");
    EXPECT_EQ(out.find("Chrome") != std::string::npos, c.logs) << label << ": " << out;
    EXPECT_EQ(out.find("\x1b[") != std::string::npos, c.coloured) << label << ": " << out;
  }
}

TEST(StatusWindow, ShowsEveryConnectionState) {
  if (!has_display()) GTEST_SKIP() << "needs an X server";
  {
    SilentListener silent;
    ClientProcess client({.server_url = "http://127.0.0.1:" + std::to_string(silent.port)});
    const auto view = wait_window(client, 255, 255, 255);  // the heading
    ASSERT_TRUE(view) << "no window; the client's log:\n" << client.stdout_text() << client.stderr_text();
    EXPECT_EQ(view->width, 360);
    EXPECT_EQ(view->height, 260);
    EXPECT_TRUE(view->fixed_size);
    save_screenshot("connecting");
  }
  TestServer server;
  server.hold_session_answers(true);
  ClientProcess client({.server_url = server.url()});
  auto session = server.wait_session();
  ASSERT_TRUE(session);
  auto view = wait_window(client, 255, 200, 50);  // "Waiting for user..." in amber
  ASSERT_TRUE(view) << "no window; the client's log:\n" << client.stdout_text() << client.stderr_text();
  save_screenshot("waiting");
  EXPECT_GE(view->count_near(255, 200, 50), 20);

  session->answer();
  // The browser line is green already: the session line comes as the amber one goes.
  view = wait_window(client, [](const WindowView& shown) {
    return shown.count_near(255, 200, 50) == 0 && shown.count_near(100, 220, 100) >= 20;
  });
  ASSERT_TRUE(view);
  save_screenshot("connected");
  EXPECT_EQ(view->count_near(255, 200, 50), 0);
  EXPECT_GE(view->count_near(100, 220, 100), 20);  // "Session active" and the browser line

  session->close();
  view = wait_window(client, 220, 80, 80);  // "Disconnected: Server closed connection" in red
  save_screenshot("disconnected");
  EXPECT_GE(view->count_near(220, 80, 80), 20);
}
