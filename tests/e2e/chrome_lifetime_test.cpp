// Chrome, and with it its DevTools port, lives no longer than the client: after the window is
// closed, a SIGTERM or a SIGKILL of the client, no Chrome is left running.
#include "process_state.hpp"
#include "served_client.hpp"
#include "status_window_probe.hpp"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

using namespace corvane_e2e;
namespace fs = std::filesystem;

namespace {

// The profile directory on a Chrome's command line.
std::optional<fs::path> user_data_dir(pid_t chrome) {
  std::ifstream cmdline(fs::path("/proc") / std::to_string(chrome) / "cmdline", std::ios::binary);
  const std::string flag = "--user-data-dir=";
  for (std::string arg; std::getline(cmdline, arg, '\0');)
    if (arg.starts_with(flag)) return fs::path(arg.substr(flag.size()));
  return std::nullopt;
}

struct Ending {
  std::string how;
  std::function<bool(ClientProcess&)> end;
  bool orderly;  // the client itself stops Chrome and removes its profile
};

}  // namespace

TEST(ChromeLifetime, NoChromeOutlivesTheClient) {
  const std::vector<Ending> endings{
      {"window closed",
       [](ClientProcess& client) {
         StatusWindowProbe window(client.pid());
         for (int i = 0; i < 1500 && !window.close(); ++i) std::this_thread::sleep_for(10ms);
         return true;
       },
       true},
      {"SIGTERM", [](ClientProcess& client) { return ::kill(client.pid(), SIGTERM) == 0; }, true},
      {"SIGKILL", [](ClientProcess& client) { return ::kill(client.pid(), SIGKILL) == 0; }, false},
  };
  for (const auto& [how, end, orderly] : endings) {
    SCOPED_TRACE(how);
    ServedClient served;
    ASSERT_TRUE(served.init);
    const auto listed = served.call("list", "list_pages", "{}", 120s);
    ASSERT_TRUE(listed && listed->success()) << describe(listed);
    const auto chrome = served.client.children_named("chromium");
    ASSERT_EQ(chrome.size(), 1u);
    const auto profile = user_data_dir(chrome.front());
    ASSERT_TRUE(profile && fs::is_directory(*profile));

    ASSERT_TRUE(end(served.client));
    ASSERT_TRUE(corvane_test::eventually([&] { return !served.client.running(); }));
    // An orphan's zombie is its new parent's to reap; it holds no port.
    EXPECT_TRUE(corvane_test::process_ends(chrome.front(), !orderly))
        << "Chrome left as " << corvane_test::process_state(chrome.front()).value_or('?');
    // Its helpers (zygote, renderers, GPU) share its process group; none may run on.
    EXPECT_TRUE(corvane_test::eventually([&] {
      return corvane_test::live_group_members(chrome.front()).empty();
    })) << "helpers left: "
        << corvane_test::live_group_members(chrome.front()).size();
    if (orderly) { EXPECT_FALSE(fs::exists(*profile)); }
  }
}
