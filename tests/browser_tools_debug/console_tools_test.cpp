/*
 * Drives the console tools against a real browser that loads pages from a local HTTP server.
 * Messages reach the collector asynchronously, so a test navigates or runs a script, waits for the
 * last expected index, and only then compares the tools' answers. Indices run on across
 * navigations and survive the dropping of old messages, which is what the paging and flooding
 * tests rest on. The flooding test also reads the collector directly, to measure what it holds.
 */
#include "browser_harness.hpp"
#include "test_pages.hpp"

#include <browser_tools/collector.hpp>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstddef>
#include <string>

namespace browser_tools_test {
namespace {

class ConsoleToolsTest : public ::testing::Test {
 protected:
  // Waits until the page's console messages have all been collected.
  void wait_for_messages(int count) {
    // Indices start at 0, so a count of 4 asks for index 3. Messages are numbered in order of
    // arrival, so once the last is there the earlier ones have arrived too.
    const std::string last = fmt::format("{{\"index\":{}}}", count - 1);
    // A found message starts with its "[index]"; the answer for a missing one starts with "Message
    // at index".
    ASSERT_TRUE(eventually([&] { return browser.text("get_console_message", last).starts_with("["); }));
  }

  // The selected page's messages as the collector holds them.
  browser_tools::CollectedValues collected_messages() {
    // The context is a parameter, not a capture, so the coroutine's own frame holds it.
    return browser.run([](auto context) -> boost::asio::awaitable<browser_tools::CollectedValues> {
      auto ctx = co_await context->lock();
      // The target id and the collector are copied out under the lock, which is released before
      // the wait for the messages. Nothing may use ctx after the unlock.
      const std::string target_id = ctx->selected_page()->page.target_id;
      const auto console = ctx->console_collector;
      ctx.unlock();
      co_return co_await console->get_messages(target_id, true);
    }(browser.dispatcher().context));
  }

  // Declared before the browser, so it is destroyed after it and the pages stay served as long as
  // the browser runs.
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
            "[3] [error] Error: boom\n    at thrower (" +
                page + ":7:36)\n    at " + page +
                ":8:1\n  at thrower (console.html:6:29)\n  at  (console.html:7:0)\n");

  EXPECT_EQ(browser.text("get_console_message", R"({"index": 1})"),
            "[1] [log] hello 42 true null undefined\n  at  (console.html:4:8)");
  // Four messages have indices 0 to 3, so 4 is the first one missing.
  EXPECT_EQ(browser.text("get_console_message", R"({"index": 4})"), "Message at index 4 not found");
}

TEST_F(ConsoleToolsTest, KeepsEarlierNavigationsAndPagesThroughThem) {
  browser.navigate(server.url("/console.html"));
  wait_for_messages(4);
  browser.navigate(server.url("/second.html"));
  wait_for_messages(6);

  // Page 2 of size 2 holds indices 2 and 3. The error's text is taken from the single-message
  // tool: substr(12) cuts the 12 characters of "[3] [error] ", and the newline is added because
  // only the list ends its entries with one.
  EXPECT_EQ(browser.text("list_console_messages", R"({"page": 2, "page_size": 2})"),
            "Page 2/3 (6 items total)\n\n"
            "[2] [warning] Object\n  at  (console.html:5:8)\n"
            "[3] [error] " +
                browser.text("get_console_message", R"({"index": 3})").substr(12) + "\n");
  EXPECT_EQ(browser.text("get_console_message", R"({"index": 4})"),
            "[4] [info] second page 1.5\n  at  (second.html:2:8)");
  EXPECT_EQ(browser.text("get_console_message", R"({"index": 5})"),
            "[5] [debug] -0 1n NaN\n  at  (second.html:3:8)");
  // A page past the end is not moved back to the last one: the header names page 4 of 3 and no
  // messages follow.
  EXPECT_EQ(browser.text("list_console_messages", R"({"page": 4, "page_size": 2})"),
            "Page 4/3 (6 items total)\n\n");
  // A page size of 0 shows no messages rather than failing.
  EXPECT_EQ(browser.text("list_console_messages", R"({"page_size": 0})"), "Page 1/0 (6 items total)\n\n");
}

// A page flooding its console: the client keeps the newest messages within the collector's
// bounds, each under the index it had.
TEST_F(ConsoleToolsTest, AFloodingPageKeepsItsNewestMessagesWithinBounds) {
  // This page logs nothing itself, so the first flooding message gets index 0 and the number at
  // the start of a message's text equals its index.
  browser.navigate(server.url("/quiet.html"));
  // 24 MiB in all, half again the budget.
  browser.evaluate(
      "{ const tail = '.'.repeat(1 << 20); for (let i = 0; i < 24; ++i) console.log(i + tail); }");
  wait_for_messages(24);

  const auto large = collected_messages();
  std::size_t bytes = 0;
  for (const auto& message : large.values) bytes += browser_tools::collector::held_bytes(message);
  EXPECT_LE(bytes, browser_tools::MAX_BYTES_PER_PAGE);
  // Dropped plus kept messages must add up to the 24 sent.
  EXPECT_EQ(large.first_index + large.values.size(), 24u);
  const auto first = large.first_index;
  // Stops the test here if nothing was dropped, since first - 1 below would wrap around at 0.
  ASSERT_GT(first, 0u) << "the oldest were kept";
  EXPECT_EQ(browser.text("get_console_message", fmt::format(R"({{"index": {}}})", first - 1)),
            fmt::format("Message at index {} not found", first - 1));
  EXPECT_TRUE(browser.text("get_console_message", fmt::format(R"({{"index": {}}})", first))
                  .starts_with(fmt::format("[{}] [log] {}.", first, first)));
  // The total counts kept messages only, and with one message per page it is also the number of
  // pages.
  EXPECT_TRUE(browser.text("list_console_messages", R"({"page_size": 1})")
                  .starts_with(fmt::format("Page 1/{0} ({0} items total)\n\n[{1}] [log] {1}.",
                                           large.values.size(), first)));

  // Many small messages: the count bound holds, the large ones go first.
  browser.evaluate("for (let i = 0; i < 1100; ++i) console.log('small ' + i)");
  wait_for_messages(1124);
  const auto small = collected_messages();
  // 24 large and 1,100 small messages make 1,124; keeping 1,000 drops the first 124, that is the
  // 24 large ones and small 0 to 99. Index 124 is therefore "small 100".
  EXPECT_EQ(small.first_index, 124u);
  EXPECT_EQ(small.values.size(), browser_tools::MAX_VALUES_PER_PAGE);
  EXPECT_EQ(browser.text("get_console_message", R"({"index": 123})"), "Message at index 123 not found");
  EXPECT_TRUE(
      browser.text("get_console_message", R"({"index": 124})").starts_with("[124] [log] small 100\n"));
  EXPECT_TRUE(browser.text("list_console_messages", R"({"page_size": 1})")
                  .starts_with("Page 1/1000 (1000 items total)\n\n[124] [log] small 100\n"));
}

TEST_F(ConsoleToolsTest, PageWithoutMessages) {
  browser.navigate(server.url("/quiet.html"));
  // The tool answers an empty list with a sentence of its own, not with the formatter's "Page 1/1
  // (0 items total)" header.
  EXPECT_EQ(browser.text("list_console_messages"), "No console messages.");
  EXPECT_EQ(browser.text("get_console_message", R"({"index": 0})"), "Message at index 0 not found");
}

}  // namespace
}  // namespace browser_tools_test
