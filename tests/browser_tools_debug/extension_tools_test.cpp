#include "browser_harness.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace browser_tools_test {
namespace {

std::string fixture_extension() {
  const char* fixtures = std::getenv("CORVANE_DEBUG_TEST_FIXTURES");
  return std::string(fixtures ? fixtures : "fixtures") + "/extension";
}

// Chrome runs with extensions disabled and is driven over its DevTools WebSocket, where the
// Extensions domain is not offered: every command fails, and the registry stays empty.
TEST(ExtensionTools, ChromeRefusesTheExtensionCommands) {
  BrowserHarness browser;
  const std::string refused = "CDP protocol error (code -32000): Method not available.";
  EXPECT_EQ(browser.text("install_extension",
                         nlohmann::json{{"path", fixture_extension()}}.dump()),
            "Install error: " + refused);
  EXPECT_EQ(browser.text("list_extensions"), "No extensions installed.");
  EXPECT_EQ(browser.text("uninstall_extension", R"({"id": "abcdefghijklmnopabcdefghijklmnop"})"),
            "Uninstall error: " + refused);
  EXPECT_EQ(browser.text("trigger_extension_action", R"({"id": "abcdefghijklmnopabcdefghijklmnop"})"),
            "Trigger error: " + refused);
  // Only extensions installed through the tools can be reloaded.
  EXPECT_EQ(browser.text("reload_extension", R"({"id": "abcdefghijklmnopabcdefghijklmnop"})"),
            "Extension 'abcdefghijklmnopabcdefghijklmnop' not found");
}

}  // namespace
}  // namespace browser_tools_test
