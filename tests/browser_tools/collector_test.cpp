// Collector buckets and the entries built from DevTools events.
#include <browser_tools/collector.hpp>

#include "async_loop.hpp"

#include <gtest/gtest.h>

namespace {

using corvane_test::run_async;

using browser_tools::ConsoleCollector;
using browser_tools::MAX_BYTES_PER_PAGE;
using browser_tools::MAX_VALUES_PER_PAGE;
using browser_tools::NetworkCollector;
using nlohmann::json;
namespace collector = browser_tools::collector;

// Checks how the collectors file values by page and navigation, how much they keep, and how
// DevTools event parameters become request and response entries. Values are pushed in directly,
// without a browser. A page has to be added before anything is filed for it; new_navigation then
// opens a fresh bucket, and reads cover either the current bucket or all kept ones. When a page
// outgrows its bounds the oldest values go first, and first_index moves up so that find still
// answers to the old index.
TEST(CollectorTest, NavigationsKeepTheCurrentBucketAndTheTwoBefore) {
  run_async([]() -> boost::asio::awaitable<void> {
    auto console = ConsoleCollector::create();
    co_await console->add_page("A");
    co_await console->add_page("B");
    co_await console->add_message("A", 0);
    for (int n = 1; n <= 4; ++n) {
      // With the bucket the page starts with, four navigations make five, holding 0 to 4. The
      // current one and the two before it hold 2, 3 and 4.
      co_await console->new_navigation("A");
      co_await console->add_message("A", n);
    }
    co_await console->add_message("B", "b");
    co_await console->add_page("A");  // an existing entry stays as it is

    EXPECT_EQ(json((co_await console->get_messages("A", true)).values), json::parse("[2,3,4]"));
    EXPECT_EQ(json((co_await console->get_messages("A", false)).values), json::parse("[4]"));
    EXPECT_EQ(json((co_await console->get_messages("B", true)).values), json::parse(R"(["b"])"));

    // The new bucket counts as the current one even while empty, so the bucket with 2 drops out
    // and only 3 and 4 remain.
    co_await console->new_navigation("A");
    EXPECT_TRUE((co_await console->get_messages("A", false)).values.empty());
    EXPECT_EQ(json((co_await console->get_messages("A", true)).values), json::parse("[3,4]"));

    co_await console->add_message("unknown", 1);  // dropped
    // A navigation of a page that was never added must not create an entry for it either.
    co_await console->new_navigation("unknown");
    EXPECT_TRUE((co_await console->get_messages("unknown", true)).values.empty());
  }());
}

TEST(CollectorTest, NetworkRequestsComeFromTheCurrentNavigation) {
  run_async([]() -> boost::asio::awaitable<void> {
    auto network = NetworkCollector::create();
    // For a page that was never added this is an error, where get_messages gives an empty list.
    // Once the page is added, the result is present and empty.
    EXPECT_FALSE(co_await network->get_requests("A"));
    co_await network->add_page("A");
    EXPECT_TRUE((co_await network->get_requests("A")).value().values.empty());
    co_await network->add_request("A", json::parse(R"({"requestId":"1"})"));
    // Request 1 belongs to the navigation before this one, so get_requests, which reads the
    // current navigation alone, must return request 2 only.
    co_await network->new_navigation("A");
    co_await network->add_request("A", json::parse(R"({"requestId":"2"})"));
    EXPECT_EQ(json((co_await network->get_requests("A"))->values), json::parse(R"([{"requestId":"2"}])"));
  }());
}

// Braced lists stay outside the coroutines (g++ 12's coroutine rules, docs/architecture.md).
json mebibyte_message(int n) { return {{"n", n}, {"text", std::string(std::size_t{1} << 20, '.')}}; }

// A page that logs without end keeps the newest values; every kept value keeps its index.
TEST(CollectorTest, APageHoldsAtMostSoManyValuesAndDropsTheOldestFirst) {
  run_async([]() -> boost::asio::awaitable<void> {
    auto console = ConsoleCollector::create();
    co_await console->add_page("A");
    co_await console->add_page("B");
    co_await console->add_message("B", "b");
    for (int n = 0; n < 3; ++n) co_await console->add_message("A", n);
    co_await console->new_navigation("A");
    // Three values from the earlier navigation, a full page's worth and two more: five more than
    // fit, so 0 to 4 have to go. Each value equals its position in the log, which lets the checks
    // below compare index and value directly.
    const int logged = 3 + static_cast<int>(MAX_VALUES_PER_PAGE) + 2;
    for (int n = 3; n < logged; ++n) co_await console->add_message("A", n);

    // The earlier navigation's three went first, then the current one's first two.
    const auto all = co_await console->get_messages("A", true);
    // Five values were dropped, so the oldest one left has index 5. Both the dropped indexes below
    // it and the index after the last value find nothing.
    EXPECT_EQ(all.first_index, 5u);
    CO_ASSERT(all.values.size() == MAX_VALUES_PER_PAGE);
    EXPECT_EQ(all.values.front(), 5);
    EXPECT_EQ(all.values.back(), logged - 1);
    EXPECT_EQ(all.find(0), nullptr);
    EXPECT_EQ(all.find(4), nullptr);
    EXPECT_EQ(*all.find(5), 5);
    EXPECT_EQ(*all.find(logged - 1), logged - 1);
    EXPECT_EQ(all.find(logged), nullptr);
    // Here indexes count from the start of the current navigation. Its first two values, 3 and 4,
    // were dropped, so the value 5 has index 2.
    const auto current = co_await console->get_messages("A", false);
    EXPECT_EQ(current.first_index, 2u);
    EXPECT_EQ(*current.find(2), 5);
    // The bound holds for each page by itself, so a flood on A leaves B's value in place.
    EXPECT_EQ(json((co_await console->get_messages("B", true)).values), json::parse(R"(["b"])"));

    // Retiring a navigation renumbers from the oldest kept one, as without the bound.
    co_await console->new_navigation("A");
    // With the second of these navigations the first bucket is retired. Its three values, though
    // dropped long ago, no longer count, so the value 5 moves from index 5 to index 2.
    co_await console->new_navigation("A");
    const auto later = co_await console->get_messages("A", true);
    EXPECT_EQ(later.first_index, 2u);
    EXPECT_EQ(*later.find(2), 5);
  }());
}

TEST(CollectorTest, NetworkEntriesAreBoundedAlike) {
  run_async([]() -> boost::asio::awaitable<void> {
    auto network = NetworkCollector::create();
    co_await network->add_page("A");
    // Plain numbers do as entries here. Five more than the bound push out 0 to 4, which leaves 5
    // in front with index 5.
    for (std::size_t n = 0; n < MAX_VALUES_PER_PAGE + 5; ++n) co_await network->add_request("A", n);
    const auto requests = (co_await network->get_requests("A")).value();
    EXPECT_EQ(requests.first_index, 5u);
    EXPECT_EQ(requests.values.size(), MAX_VALUES_PER_PAGE);
    EXPECT_EQ(requests.values.front(), 5);
  }());
}

TEST(CollectorTest, APageHoldsAtMostSoManyBytes) {
  run_async([]() -> boost::asio::awaitable<void> {
    auto console = ConsoleCollector::create();
    co_await console->add_page("A");
    // Forty messages of a little over one mebibyte must be enough to overrun the byte budget, and
    // few enough that the bound on the number of values does not act first.
    const int logged = 40;
    for (int n = 0; n < logged; ++n) co_await console->add_message("A", mebibyte_message(n));

    const auto held = co_await console->get_messages("A", true);
    std::size_t bytes = 0;
    for (const auto& message : held.values) bytes += collector::held_bytes(message);
    EXPECT_LE(bytes, MAX_BYTES_PER_PAGE);
    // Just under the budget: one more would not fit.
    EXPECT_GT(bytes + collector::held_bytes(held.values.front()), MAX_BYTES_PER_PAGE);
    // Dropped and held messages together account for all forty, so none has lost its place in the
    // numbering.
    EXPECT_EQ(held.first_index + held.values.size(), static_cast<std::size_t>(logged));
    // All messages belong to one navigation, so message n has index n, and the oldest one held
    // carries first_index as its number.
    EXPECT_EQ(held.find(held.first_index)->at("n"), held.first_index);

    // A value larger than the whole budget is not kept, and takes its index with it.
    co_await console->add_message("A", std::string(MAX_BYTES_PER_PAGE, '.'));
    const auto after = co_await console->get_messages("A", true);
    EXPECT_TRUE(after.values.empty());
    // The forty messages and the oversized one have all been dropped, so the next value would get
    // index 41.
    EXPECT_EQ(after.first_index, static_cast<std::uint64_t>(logged + 1));
  }());
}

// Each case compares a built entry with the whole expected object, so a member too many fails just
// like a missing one. An absent member leaves no key behind, while one that is present is copied
// even if it is null or of an unexpected type. Key order plays no part in the comparison.
TEST(CollectorTest, EntriesCopyOnlyTheMembersPresent) {
  // Some members change their name on the way: type becomes resourceType, timestamp becomes
  // startTime, and headers becomes requestHeaders or, for a response, responseHeaders.
  const auto full_request = json::parse(R"({"requestId":"7","type":"Document","timestamp":1.5,
      "request":{"url":"http://x/","method":"GET","headers":{"A":"b"}}})");
  const auto full_response = json::parse(R"({"requestId":"7","type":"Script",
      "response":{"status":200,"statusText":"OK","mimeType":"text/html","headers":{"C":"d"},
                  "url":"http://x/","timing":{"t":1},"encodedDataLength":10}})");
  const std::tuple<std::string, json, json> cases[] = {
      {"full request", collector::request_entry(full_request),
       json::parse(R"({"method":"GET","requestHeaders":{"A":"b"},"requestId":"7",
                       "resourceType":"Document","startTime":1.5,"url":"http://x/"})")},
      {"request without request member",
       collector::request_entry(json::parse(R"({"requestId":"7","type":"XHR"})")),
       json::parse(R"({"requestId":"7","resourceType":"XHR"})")},
      {"request member that is no object",
       collector::request_entry(json::parse(R"({"request":"x","timestamp":2})")),
       json::parse(R"({"startTime":2})")},
      {"params that are no object", collector::request_entry(json::array()), json::object()},
      {"full response", collector::response_entry(full_response),
       json::parse(R"({"_isResponse":true,"encodedDataLength":10,"mimeType":"text/html",
                       "requestId":"7","resourceType":"Script","responseHeaders":{"C":"d"},
                       "status":200,"statusText":"OK","timing":{"t":1},"url":"http://x/"})")},
      {"response without response member",
       collector::response_entry(json::parse(R"({"requestId":"7","type":"Image"})")),
       json::parse(R"({"_isResponse":true,"requestId":"7","resourceType":"Image"})")},
      {"values copied whatever their type",
       collector::response_entry(json::parse(R"({"requestId":null,"response":{"status":"x"}})")),
       json::parse(R"({"_isResponse":true,"requestId":null,"status":"x"})")},
  };
  for (const auto& [label, entry, expected] : cases) EXPECT_EQ(entry, expected) << label;
}

// The presence of the parentId key decides, even when its value is null. Parameters without a
// frame object count as a main-frame navigation, so such an event still opens a new bucket.
TEST(CollectorTest, OnlyAFrameWithAParentIsASubFrameNavigation) {
  const std::pair<const char*, bool> cases[] = {
      {R"({"frame":{"id":"1","url":"http://x/"}})", true},
      {R"({"frame":{"id":"2","parentId":"1"}})", false},
      {R"({"frame":{"id":"2","parentId":null}})", false},
      {R"({"type":"Navigation"})", true},
      {R"({"frame":"main"})", true},
      {R"([1])", true},
  };
  // The JSON text is parsed only here, so that the raw text can also serve as the label of a
  // failing case.
  for (const auto& [params, main] : cases)
    EXPECT_EQ(collector::is_main_frame_navigation(json::parse(params)), main) << params;
}

}  // namespace
