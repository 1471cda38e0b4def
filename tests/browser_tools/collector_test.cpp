// Collector buckets and the entries built from DevTools events.
#include <browser_tools/collector.hpp>

#include "run_async.hpp"

#include <gtest/gtest.h>

namespace {

using browser_tools::ConsoleCollector;
using browser_tools::NetworkCollector;
using nlohmann::json;
namespace collector = browser_tools::collector;

TEST(CollectorTest, NavigationsKeepTheCurrentBucketAndTheTwoBefore) {
  run_async([]() -> boost::asio::awaitable<void> {
    auto console = ConsoleCollector::create();
    co_await console->add_page("A");
    co_await console->add_page("B");
    co_await console->add_message("A", 0);
    for (int n = 1; n <= 4; ++n) {
      co_await console->new_navigation("A");
      co_await console->add_message("A", n);
    }
    co_await console->add_message("B", "b");
    co_await console->add_page("A");  // an existing entry stays as it is

    EXPECT_EQ(json(co_await console->get_messages("A", true)), json::parse("[2,3,4]"));
    EXPECT_EQ(json(co_await console->get_messages("A", false)), json::parse("[4]"));
    EXPECT_EQ(json(co_await console->get_messages("B", true)), json::parse(R"(["b"])"));

    co_await console->new_navigation("A");
    EXPECT_TRUE((co_await console->get_messages("A", false)).empty());
    EXPECT_EQ(json(co_await console->get_messages("A", true)), json::parse("[3,4]"));

    co_await console->add_message("unknown", 1);  // dropped
    co_await console->new_navigation("unknown");
    EXPECT_TRUE((co_await console->get_messages("unknown", true)).empty());
  }());
}

TEST(CollectorTest, NetworkRequestsComeFromTheCurrentNavigation) {
  run_async([]() -> boost::asio::awaitable<void> {
    auto network = NetworkCollector::create();
    EXPECT_FALSE(co_await network->get_requests("A"));
    co_await network->add_page("A");
    EXPECT_TRUE((co_await network->get_requests("A")).value().empty());
    co_await network->add_request("A", json::parse(R"({"requestId":"1"})"));
    co_await network->new_navigation("A");
    co_await network->add_request("A", json::parse(R"({"requestId":"2"})"));
    EXPECT_EQ(json(*co_await network->get_requests("A")), json::parse(R"([{"requestId":"2"}])"));
  }());
}

TEST(CollectorTest, EntriesCopyOnlyTheMembersPresent) {
  const auto full_request = json::parse(R"({"requestId":"7","type":"Document","timestamp":1.5,
      "request":{"url":"http://x/","method":"GET","headers":{"A":"b"}}})");
  const auto full_response = json::parse(R"({"requestId":"7","type":"Script",
      "response":{"status":200,"statusText":"OK","mimeType":"text/html","headers":{"C":"d"},
                  "url":"http://x/","timing":{"t":1},"encodedDataLength":10}})");
  const std::tuple<std::string, json, json> cases[] = {
      {"full request", collector::request_entry(full_request),
       json::parse(R"({"method":"GET","requestHeaders":{"A":"b"},"requestId":"7",
                       "resourceType":"Document","startTime":1.5,"url":"http://x/"})")},
      {"request without request member", collector::request_entry(json::parse(R"({"requestId":"7","type":"XHR"})")),
       json::parse(R"({"requestId":"7","resourceType":"XHR"})")},
      {"request member that is no object", collector::request_entry(json::parse(R"({"request":"x","timestamp":2})")),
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

TEST(CollectorTest, OnlyAFrameWithAParentIsASubFrameNavigation) {
  const std::pair<const char*, bool> cases[] = {
      {R"({"frame":{"id":"1","url":"http://x/"}})", true},
      {R"({"frame":{"id":"2","parentId":"1"}})", false},
      {R"({"frame":{"id":"2","parentId":null}})", false},
      {R"({"type":"Navigation"})", true},
      {R"({"frame":"main"})", true},
      {R"([1])", true},
  };
  for (const auto& [params, main] : cases)
    EXPECT_EQ(collector::is_main_frame_navigation(json::parse(params)), main) << params;
}

}  // namespace
