#include "browser_harness.hpp"
#include "scratch_directory.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>

#include <unistd.h>

namespace browser_tools_test {
namespace {

std::string fixture_extension() {
  const char* fixtures = std::getenv("CORVANE_DEBUG_TEST_FIXTURES");
  return std::string(fixtures ? fixtures : "fixtures") + "/extension";
}

std::string installed_id(const std::string& answer, const std::string& prefix) {
  std::smatch match;
  if (!std::regex_match(answer, match, std::regex(prefix + "([a-p]{32})\\)?"))) {
    ADD_FAILURE() << answer;
    return "";
  }
  return match[1];
}

// Chrome runs with extensions disabled: it still answers "Extensions.loadUnpacked" with the
// extension's id, but keeps no extension it could uninstall, and it triggers actions only on
// tab targets, never on the page target the tool names.
TEST(ExtensionTools, InstallListReloadAndChromesAnswers) {
  BrowserHarness browser;
  const std::string install = nlohmann::json{{"path", fixture_extension()}}.dump();
  const std::string id =
      installed_id(browser.text("install_extension", install), "Extension installed with ID: ");
  const std::string listed = "- Corvane Test Extension (v1.2.3) [" + id + "]\n";
  EXPECT_EQ(browser.text("list_extensions"), listed);
  // The same directory gets the same id: still one entry.
  EXPECT_EQ(browser.text("install_extension", install), "Extension installed with ID: " + id);
  EXPECT_EQ(browser.text("list_extensions"), listed);

  EXPECT_EQ(browser.text("trigger_extension_action", nlohmann::json{{"id", id}}.dump()),
            "Trigger error: CDP protocol error (code -32000): Action can only be triggered on a "
            "tab target.");
  // A refused uninstall keeps the entry.
  EXPECT_EQ(browser.text("uninstall_extension", nlohmann::json{{"id", id}}.dump()),
            "Uninstall error: CDP protocol error (code -32000): Uninstall failed. Reason: could "
            "not find extension.");
  EXPECT_EQ(browser.text("list_extensions"), listed);
  // Reload ignores the refused uninstall and files the entry under the id of the new load.
  EXPECT_EQ(browser.text("reload_extension", nlohmann::json{{"id", id}}.dump()),
            "Extension reloaded (new ID: " + id + ")");
  EXPECT_EQ(browser.text("list_extensions"), listed);
}

// Chrome reads a manifest with comments; the client's JSON reader does not. The extension is
// installed all the same, but the registry never holds it.
TEST(ExtensionTools, ManifestTheClientCannotParseStaysUnlisted) {
  const corvane_test::ScratchDirectory scratch("corvane-commented-extension-");
  const auto& dir = scratch.path();
  std::ofstream(dir / "manifest.json") << "// Loaded by Chrome, refused by the client\n"
                                          R"({"manifest_version": 3, "name": "Commented", "version": "1"})";
  BrowserHarness browser;
  const std::string install = nlohmann::json{{"path", dir.string()}}.dump();
  const std::string id =
      installed_id(browser.text("install_extension", install), "Extension installed with ID: ");
  EXPECT_EQ(browser.text("list_extensions"), "No extensions installed.");
  EXPECT_EQ(browser.text("reload_extension", nlohmann::json{{"id", id}}.dump()),
            "Extension '" + id + "' not found");
}

TEST(ExtensionTools, ChromesRefusals) {
  BrowserHarness browser;
  const std::string unknown = "abcdefghijklmnopabcdefghijklmnop";
  EXPECT_EQ(browser.text("uninstall_extension", nlohmann::json{{"id", unknown}}.dump()),
            "Uninstall error: CDP protocol error (code -32000): Uninstall failed. Reason: could "
            "not find extension.");
  const std::string missing = std::filesystem::temp_directory_path() / "no-such-extension-dir";
  const std::string install = browser.text("install_extension", nlohmann::json{{"path", missing}}.dump());
  EXPECT_EQ(install, "Install error: CDP protocol error (code -32600): File path cannot be resolved.");
  EXPECT_EQ(browser.text("list_extensions"), "No extensions installed.");
  EXPECT_EQ(browser.text("reload_extension", nlohmann::json{{"id", unknown}}.dump()),
            "Extension '" + unknown + "' not found");
}

}  // namespace
}  // namespace browser_tools_test
