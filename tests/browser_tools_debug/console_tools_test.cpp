#include "browser_harness.hpp"
#include "test_pages.hpp"

#include <gtest/gtest.h>


namespace browser_tools_test {
namespace {

class ConsoleToolsTest : public ::testing::Test {
 protected:
  // Waits until the page's console messages have all been collected.
  void wait_for_messages(int count) {
    const std::string last = fmt::format("{{\"index\":{}}}", count - 1);
    ASSERT_TRUE(BrowserHarness::eventually(
        [&] { return browser.text("get_console_message", last).starts_with("["); }));
  }

  HttpServer server{test_pages()};
  BrowserHarness browser;
};

TEST_F(ConsoleToolsTest, ListsEveryKindOfArgumentWithStackFrames) {
  browser.navigate(server.url("/console.html"));
  wait_for_messages(4);
  const std::string list = browser.text("list_console_messages");
  const std::string page = server.url("/console.html");
  // An error's description is its stack as the page's script sees it (lines from 1); the
  // frames below come from the console call (lines from 0).
  EXPECT_EQ(list,
            "Page 1/1 (4 items total)\n\n"
            "[0] [log] from app.js\n  at  (app.js:0:8)\n"
            "[1] [log] hello 42 true null undefined\n  at  (console.html:4:8)\n"
            "[2] [warning] Object\n  at  (console.html:5:8)\n"
            "[3] [error] Error: boom\n    at thrower (" + page + ":7:36)\n    at " + page +
                ":8:1\n  at thrower (console.html:6:29)\n  at  (console.html:7:0)\n");

  EXPECT_EQ(browser.text("get_console_message", R"({"index": 1})"),
            "[1] [log] hello 42 true null undefined\n  at  (console.html:4:8)");
  EXPECT_EQ(browser.text("get_console_message", R"({"index": 4})"), "Message at index 4 not found");
}

TEST_F(ConsoleToolsTest, KeepsEarlierNavigationsAndPagesThroughThem) {
  browser.navigate(server.url("/console.html"));
  wait_for_messages(4);
  browser.navigate(server.url("/second.html"));
  wait_for_messages(6);

  EXPECT_EQ(browser.text("list_console_messages", R"({"page": 2, "page_size": 2})"),
            "Page 2/3 (6 items total)\n\n"
            "[2] [warning] Object\n  at  (console.html:5:8)\n"
            "[3] [error] " + browser.text("get_console_message", R"({"index": 3})").substr(12) + "\n");
  EXPECT_EQ(browser.text("get_console_message", R"({"index": 4})"),
            "[4] [info] second page 1.5\n  at  (second.html:2:8)");
  EXPECT_EQ(browser.text("get_console_message", R"({"index": 5})"),
            "[5] [debug] -0 1n NaN\n  at  (second.html:3:8)");
  EXPECT_EQ(browser.text("list_console_messages", R"({"page": 4, "page_size": 2})"),
            "Page 4/3 (6 items total)\n\n");
  // A page size of 0 shows no messages rather than failing.
  EXPECT_EQ(browser.text("list_console_messages", R"({"page_size": 0})"),
            "Page 1/0 (6 items total)\n\n");
}

TEST_F(ConsoleToolsTest, PageWithoutMessages) {
  browser.navigate(server.url("/quiet.html"));
  EXPECT_EQ(browser.text("list_console_messages"), "No console messages.");
  EXPECT_EQ(browser.text("get_console_message", R"({"index": 0})"), "Message at index 0 not found");
}

}  // namespace
}  // namespace browser_tools_test
