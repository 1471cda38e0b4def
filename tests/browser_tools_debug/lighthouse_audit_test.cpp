// The real Lighthouse against a local page, through the tool.
#include "browser_harness.hpp"
#include "scoped_env.hpp"
#include "test_pages.hpp"

#include <common/search_path.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string_view>

namespace browser_tools_test {
namespace {

// The real program against a local page: about a minute, two under load.
TEST(LighthouseAudit, RealAuditOfALocalPage) {
  const char* full_tests = std::getenv("CORVANE_FULL_TESTS");
  if (!full_tests || std::string_view(full_tests) != "1") {
    GTEST_SKIP() << "slow: runs with CORVANE_FULL_TESTS=1";
  }
  if (!common::find_on_search_path("lighthouse")) { GTEST_SKIP() << "lighthouse is not on the search path"; }
  HttpServer server{test_pages()};
  BrowserHarness browser;
  // Lighthouse starts its own Chromium, the test environment's wrapper among them.
  corvane_test::ScopedEnv chrome_path;
  if (!corvane_test::ScopedEnv::current("CHROME_PATH"))
    chrome_path.set("CHROME_PATH", common::find_on_search_path("chromium").value_or("").string());
  const std::string text = browser.text(
      "lighthouse_audit",
      nlohmann::json{{"url", server.url("/quiet.html")}, {"categories", {"performance", "seo"}}}.dump());
  EXPECT_TRUE(std::regex_match(text, std::regex("Lighthouse Results:\n  performance: \\d+%\n"
                                                "  seo: \\d+%\n")))
      << text;
}

}  // namespace
}  // namespace browser_tools_test
