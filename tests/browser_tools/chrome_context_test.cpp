// Discovery and the page listeners against a real Chrome showing local pages.
#include <browser_tools/context.hpp>

#include "async_loop.hpp"
#include "eventually.hpp"
#include "http_server.hpp"
#include "test_chrome.hpp"

#include <cdp_client/target.hpp>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using corvane_test::run_async;

using browser_tools::BrowserContext;
using corvane_test::HttpServer;
using corvane_test::TestChrome;
using nlohmann::json;

// Runs BrowserContext against a real Chrome whose tabs show pages from a local HttpServer.
// make_server builds the pages, and launch_chrome opens them and waits until Chrome lists them, so
// that the context created afterwards has all the tabs to discover. Page events reach the
// collectors on their own schedule, so the listener test polls with eventually before it checks
// what was filed. The numbered pages log different texts, which lets a test tell from a message
// which load produced it.
std::string logging_page(std::string_view message) {
  return fmt::format(
      "<html><body><p>{0}</p><script>console.log('{0}'); fetch('/data')</script></body></html>", message);
}

// Loading a /logN page gives one console message, "message N", and one fetch of /data. /parent
// logs too and embeds /child, so a single load there brings messages from two frames.
HttpServer make_server() {
  std::map<std::string, std::string> pages;
  for (int n = 0; n <= 4; ++n) pages[fmt::format("/log{}", n)] = logging_page(fmt::format("message {}", n));
  pages["/parent"] =
      "<html><body><script>console.log('parent')</script><iframe src='/child'></iframe></body></html>";
  pages["/data"] = "{}";
  pages["/child"] = "<html><body><script>console.log('child')</script></body></html>";
  return HttpServer(std::move(pages));
}

// Launches Chrome showing `urls` (one tab each) and waits until Chrome lists that many pages.
boost::asio::awaitable<void> launch_chrome(TestChrome& chrome, std::vector<std::string> urls) {
  cdp_client::LaunchConfig config;
  // Chrome opens each URL on its command line in a tab of its own.
  config.extra_args = urls;
  if (auto launched = co_await chrome.launch(std::move(config)); !launched) {
    // GoogleTest's fatal assertions expand to a plain return, which a coroutine may not contain,
    // so the failure is recorded and the coroutine is left by hand.
    ADD_FAILURE() << "launch failed: " << launched.error().text();
    co_return;
  }
  const cdp_client::BrowserSession session{chrome.browser()->connection()};
  // Tabs can appear, and reach their URLs, some time after the launch has succeeded, so the list
  // is asked for again until it is complete.
  const bool listed = co_await corvane_test::eventually([&]() -> boost::asio::awaitable<bool> {
    auto targets = co_await cdp_client::target::get_targets(session);
    std::size_t pages = 0;
    // A failed listing leaves the count at 0 and simply leads to another try. The prefix test
    // leaves out tabs that are still blank or show a page of Chrome's own.
    if (targets)
      for (const auto& target : *targets)
        pages += target.type == "page" && target.url.starts_with("http://127.0.0.1");
    co_return pages == urls.size();
  });
  EXPECT_TRUE(listed) << "Chrome did not open its start pages";
}

// The console texts of a collector's messages: each message's first argument value.
std::vector<std::string> texts(const browser_tools::CollectedValues& messages) {
  std::vector<std::string> out;
  // A first argument without a value member gives an empty text. The args array itself must be
  // there and hold an element, because indexing a const json does not check.
  for (const auto& m : messages.values) out.push_back(m["args"][0].value("value", std::string()));
  return out;
}

TEST(ChromeContextTest, DiscoveryRegistersEveryOpenTabAndSelectsTheFirst) {
  const HttpServer server = make_server();
  for (const std::size_t tabs : {1u, 3u}) {
    // Each round starts its own Chrome, so that tabs from the round before cannot add to the
    // count.
    TestChrome chrome;
    run_async([&]() -> boost::asio::awaitable<void> {
      std::vector<std::string> urls;
      for (std::size_t n = 0; n < tabs; ++n) urls.push_back(server.url(fmt::format("/log{}", n)));
      co_await launch_chrome(chrome, urls);
      const cdp_client::BrowserSession session{chrome.browser()->connection()};
      // This listing is taken before the context exists and fixes the order against which the page
      // numbers are compared.
      auto targets = co_await cdp_client::target::get_targets(session);
      auto context = co_await BrowserContext::create(chrome.browser());
      CO_ASSERT(context);

      std::vector<std::string> listed_pages;  // Chrome's order
      for (const auto& target : *targets)
        if (target.type == "page") listed_pages.push_back(target.target_id);
      CO_ASSERT(context->pages.size() == listed_pages.size());
      // With three listed pages the ids must be 1, 2 and 3 in Chrome's order, which leaves 4 as
      // the next id. A page missing from the map makes at() throw.
      for (std::size_t i = 0; i < listed_pages.size(); ++i) {
        const auto& state = context->pages.at(listed_pages[i]);
        EXPECT_EQ(state.page_id, i + 1);
        EXPECT_FALSE(state.snapshot);
        EXPECT_EQ(state.page.target_id, listed_pages[i]);
        EXPECT_FALSE(state.page.session.session_id.empty());
      }
      EXPECT_EQ(context->selected_target, listed_pages.front());
      EXPECT_EQ(context->next_page_id, listed_pages.size() + 1);
    }());
  }
}

TEST(ChromeContextTest, ListenersFileEachPagesEventsByNavigation) {
  const HttpServer server = make_server();
  TestChrome chrome;
  // Braced lists stay outside the coroutine (g++ 12's coroutine rules, docs/architecture.md).
  const std::vector<std::string> start_pages{server.url("/log0"), server.url("/log0")};
  const std::vector<std::string> kept{"message 2", "message 3", "message 4"};
  const std::vector<std::string> current_only{"message 4"};
  const std::vector<std::string> parent_and_child{"child", "parent"};
  run_async([&]() -> boost::asio::awaitable<void> {
    co_await launch_chrome(chrome, start_pages);
    auto built = co_await BrowserContext::create(chrome.browser());
    CO_ASSERT(built);
    BrowserContext& context = *built;
    CO_ASSERT(context.pages.size() == 2u);
    auto first = context.get_page(1)->page;
    const auto second = context.get_page(2)->page;
    auto console = context.console_collector;
    auto network = context.network_collector;

    // Four main-frame navigations: only the last three are kept.
    for (int n = 1; n <= 4; ++n) {
      CO_ASSERT(co_await first.navigate(server.url(fmt::format("/log{}", n))));
      // Each load's message must be filed before the next navigation starts, or it could be
      // missing from the bucket of its own load when the lists are compared below.
      const bool logged = co_await corvane_test::eventually([&]() -> boost::asio::awaitable<bool> {
        const auto current = texts(co_await console->get_messages(first.target_id, false));
        co_return std::ranges::find(current, fmt::format("message {}", n)) != current.end();
      });
      CO_ASSERT(logged);
    }
    // The start page and four navigations make five loads. "message 0" and "message 1" have been
    // dropped by now, so asking for all kept navigations gives 2, 3 and 4, and asking for the
    // current one gives 4.
    EXPECT_EQ(texts(co_await console->get_messages(first.target_id, true)), kept);
    EXPECT_EQ(texts(co_await console->get_messages(first.target_id, false)), current_only);

    // The document's own request precedes its navigation event; the page's fetch follows it.
    const auto data_url = server.url("/data");
    // Request and response entries share one list. Only a response entry has the _isResponse
    // member, so its presence tells the two apart.
    const auto fetched = [&](const json& entry, bool response) {
      return entry.value("url", "") == data_url && entry.contains("_isResponse") == response &&
             entry.value("resourceType", "") == "Fetch";
    };
    std::vector<json> requests;
    // The lambda writes to the outer variable, so the checks below look at the list from the last
    // poll. The wait is for the response because it comes after its request, so both are then in
    // the list.
    const bool answered = co_await corvane_test::eventually([&]() -> boost::asio::awaitable<bool> {
      requests = (co_await network->get_requests(first.target_id)).value().values;
      co_return std::ranges::any_of(requests, [&](const json& e) { return fetched(e, true); });
    });
    EXPECT_TRUE(answered);
    EXPECT_TRUE(std::ranges::any_of(requests, [&](const json& e) {
      return fetched(e, false) && e["method"] == "GET" && e.contains("requestId");
    }));
    EXPECT_TRUE(std::ranges::any_of(requests, [&](const json& e) {
      return fetched(e, true) && e["status"] == 200 && e["mimeType"] == "text/html";
    }));

    // An iframe's navigation opens no bucket: the parent's message stays current.
    CO_ASSERT(co_await first.navigate(server.url("/parent")));
    // The two frames may log in either order, so the texts are sorted before the comparison. Had
    // the iframe opened a bucket, the two messages could not both be current.
    const bool both = co_await corvane_test::eventually([&]() -> boost::asio::awaitable<bool> {
      auto current = texts(co_await console->get_messages(first.target_id, false));
      std::ranges::sort(current);
      co_return current == parent_and_child;
    });
    EXPECT_TRUE(both);

    // The other page's console output is filed under that page only.
    CO_ASSERT(co_await second.evaluate("console.log('from second'), 1"));
    // That the text is absent from the first page means something only once it has been filed, so
    // the test first waits for it under the second page.
    const bool filed = co_await corvane_test::eventually([&]() -> boost::asio::awaitable<bool> {
      const auto current = texts(co_await console->get_messages(second.target_id, false));
      co_return std::ranges::find(current, "from second") != current.end();
    });
    EXPECT_TRUE(filed);
    const auto first_all = texts(co_await console->get_messages(first.target_id, true));
    EXPECT_EQ(std::ranges::find(first_all, "from second"), first_all.end());
  }());
}

}  // namespace
