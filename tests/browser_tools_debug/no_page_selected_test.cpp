/*
 * Checks what the debugging tools answer once deselect_page has left the browser without a
 * selected page. One table runs through tools that need a page; the calls after it show which
 * checks come before the page check or do without it.
 */
#include "browser_harness.hpp"

#include <gtest/gtest.h>

namespace browser_tools_test {
namespace {

// Every page-bound tool answers "No page selected" and sends nothing; the others carry on.
TEST(NoPageSelected, PageBoundToolsAnswerItTheOthersDoNot) {
  BrowserHarness browser;
  browser.deselect_page();
  const std::vector<std::pair<std::string, std::string>> page_bound{
      {"list_console_messages", "{}"},
      {"get_console_message", R"({"index": 0})"},
      {"list_network_requests", "{}"},
      {"get_network_request", R"({"index": 0})"},
      {"emulate", R"({"latitude": 1})"},
      {"emulate", "{}"},
      {"resize_page", R"({"width": 800, "height": 600})"},
      {"performance_start_trace", "{}"},
      {"take_memory_snapshot", "{}"},
      {"trigger_extension_action", R"({"id": "abc"})"},
  };
  for (const auto& [tool, params] : page_bound) {
    EXPECT_EQ(browser.text(tool, params), "No page selected") << tool << " " << params;
  }
  // With no trace running, the stop is answered from that state alone, before the page is
  // considered.
  EXPECT_EQ(browser.text("performance_stop_trace"), "No trace is running.");
  EXPECT_EQ(browser.text("performance_analyze_insight", R"({"index": 0})"),
            "No trace results available. Run a performance trace first.");
  EXPECT_EQ(browser.text("reload_extension", R"({"id": "abc"})"), "Extension 'abc' not found");
}

// Parameters are read before the page is looked at.
TEST(NoPageSelected, UnreadableParametersStillFail) {
  BrowserHarness browser;
  browser.deselect_page();
  // The parser reports the missing field at the closing brace, the second character of the
  // parameters.
  EXPECT_EQ(browser.dispatch("get_console_message", "{}").error(),
            "Invalid params for get_console_message: missing field `index` at line 1 column 2");
}

}  // namespace
}  // namespace browser_tools_test
