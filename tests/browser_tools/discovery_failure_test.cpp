// Discovery and listeners against a scripted DevTools endpoint whose answers can fail.
#include <browser_tools/context.hpp>

#include "async_loop.hpp"
#include "eventually.hpp"
#include "scripted_devtools.hpp"

#include <cdp_client/browser.hpp>

#include <gtest/gtest.h>

namespace {

using corvane_test::reply;
using corvane_test::reply_error;
using corvane_test::run_async;
using corvane_test::ScriptedServer;

using browser_tools::BrowserContext;
using nlohmann::json;

// Runs discovery and the page listeners against a ScriptedServer whose handler picks the messages
// sent back for each command, which lets a test force refused commands, foreign events and a fixed
// event order. context_over connects to that server and lets BrowserContext::create discover its
// pages. The tests then look at the context and the commands received, or send a "Test.*" command
// to have events pushed and poll the collectors for them. The targets here are the usual answer to
// the listing: two pages, and a service worker that discovery must pass over.
const json TARGETS = json::parse(R"({"targetInfos":[
  {"targetId":"W","type":"service_worker","title":"","url":"http://x/sw.js","attached":false},
  {"targetId":"A","type":"page","title":"a","url":"http://x/a","attached":false},
  {"targetId":"B","type":"page","title":"b","url":"http://x/b","attached":false}]})");

// "method" or "method@sessionId" for each command the endpoint received so far.
std::vector<std::string> received(ScriptedServer& devtools) {
  std::vector<std::string> names;
  for (const auto& command : devtools.commands())
    names.push_back(command["method"].get<std::string>() +
                    (command.contains("sessionId") ? "@" + command["sessionId"].get<std::string>() : ""));
  return names;
}

// Null params leave the member out altogether, which is how a test gets a message without
// "params".
json event(std::string method, json params, std::string session) {
  json message = {{"method", std::move(method)}, {"sessionId", std::move(session)}};
  if (!params.is_null()) message["params"] = std::move(params);
  return message;
}

// Builds a context over the fake endpoint; the Browser's process is a stand-in that exits.
boost::asio::awaitable<std::expected<BrowserContext, std::string>> context_over(
    const ScriptedServer& devtools) {
  auto connection = co_await cdp_client::CdpConnection::connect(devtools.url());
  if (!connection) co_return std::unexpected(connection.error().text());
  // Browser takes over a ChildProcess, so some process has to be started even though the
  // connection leads elsewhere. A failed start comes back as an error, like a failed connection,
  // and stops the test at its first assertion.
  auto process = common::ChildProcess::start("/bin/true", {}, {});
  if (!process) co_return std::unexpected("cannot start /bin/true");
  co_return co_await BrowserContext::create(
      std::make_shared<cdp_client::Browser>(std::move(*process), std::nullopt, *connection));
}

TEST(DiscoveryFailureTest, AFailedAttachSkipsOnlyThatPage) {
  ScriptedServer devtools(corvane_test::shared_loop(), [](const json& command) -> std::vector<json> {
    const auto method = command["method"].get<std::string>();
    if (method == "Target.getTargets") return {reply(command, TARGETS)};
    // Only the attach for A is refused, so the loop over the targets has to go on to reach B.
    if (method == "Target.attachToTarget" && command["params"]["targetId"] == "A")
      return {reply_error(command, "No target with given id found")};
    if (method == "Target.attachToTarget") return {reply(command, {{"sessionId", "S-B"}})};
    // Runtime.enable is refused for B as well. The page must still be registered, and
    // Network.enable must still follow.
    if (method == "Runtime.enable") return {reply_error(command, "refused")};
    return {reply(command, json::object())};
  });
  // The two attach commands are for A and B, with none for the service worker. A never got a
  // session, so all the enable commands carry B's.
  const std::vector<std::string> expected_commands{"Target.getTargets",     "Target.attachToTarget",
                                                   "Target.attachToTarget", "Page.enable@S-B",
                                                   "Runtime.enable@S-B",    "Network.enable@S-B"};
  run_async([&]() -> boost::asio::awaitable<void> {
    auto context = co_await context_over(devtools);
    CO_ASSERT(context);
    CO_ASSERT(context->pages.size() == 1u);
    const auto& page = context->pages.at("B");
    // The page whose attach failed uses up no number, so B gets id 1 and, as the first page
    // registered, the selection.
    EXPECT_EQ(page.page_id, 1u);
    EXPECT_EQ(page.page.session.session_id, "S-B");
    EXPECT_EQ(page.page.url, "http://x/b");
    EXPECT_EQ(context->selected_target, "B");
    EXPECT_EQ(received(devtools), expected_commands);
  }());
}

TEST(DiscoveryFailureTest, FailedTargetListingStartsWithoutPages) {
  // The first result lists a target that lacks members such as its type, and the second has a
  // string where the array belongs.
  const std::vector<json> unreadable_results{json::parse(R"({"targetInfos":[{"targetId":"A"}]})"),
                                             json::parse(R"({"targetInfos":"none"})")};
  // The null value stands for a refused command, and the other two are sent as successful answers
  // that cannot be read. All three must lead to the same empty context.
  for (const auto& answer : {json(), unreadable_results[0], unreadable_results[1]}) {
    // A server for each answer keeps the record of received commands separate, so the check below
    // sees one round only.
    ScriptedServer devtools(corvane_test::shared_loop(), [&](const json& command) -> std::vector<json> {
      if (answer.is_null()) return {reply_error(command, "Not allowed")};
      return {reply(command, answer)};
    });
    run_async([&]() -> boost::asio::awaitable<void> {
      auto context = co_await context_over(devtools);
      CO_ASSERT(context);
      EXPECT_TRUE(context->pages.empty());
      EXPECT_FALSE(context->selected_target);
      // Nothing may follow the failed listing, neither an attach nor a second try.
      EXPECT_EQ(received(devtools), std::vector<std::string>{"Target.getTargets"});
    }());
  }
}

TEST(DiscoveryFailureTest, ListenersKeepOnlyTheirOwnSessionsEvents) {
  // Each "Test.*" command makes the endpoint push its events before answering.
  ScriptedServer devtools(corvane_test::shared_loop(), [](const json& command) -> std::vector<json> {
    const auto method = command["method"].get<std::string>();
    const auto answer = reply(command, json::object());
    if (method == "Target.getTargets") return {reply(command, TARGETS)};
    if (method == "Target.attachToTarget")
      return {reply(command, {{"sessionId", "S-" + command["params"]["targetId"].get<std::string>()}})};
    // The nested braces build an object whose args array holds one object,
    // {"args":[{"value":"own"}]}.
    const json own = {{"args", {{{"value", "own"}}}}};
    // Of these four events the first belongs to another session and the second to none, so only
    // the last two may be filed under B. The unwanted ones are sent first, so that one filed by
    // mistake would show up as messages[0] or in the count.
    if (method == "Test.console")
      return {event("Runtime.consoleAPICalled", {{"args", {{{"value", "foreign"}}}}}, "S-X"),
              json{{"method", "Runtime.consoleAPICalled"}, {"params", own}},
              event("Runtime.consoleAPICalled", own, "S-B"),
              event("Runtime.consoleAPICalled", nullptr, "S-B"), answer};
    if (method == "Test.navigate")
      return {event("Page.frameNavigated", {{"type", "Navigation"}}, "S-B"), answer};
    return {answer};
  });
  run_async([&]() -> boost::asio::awaitable<void> {
    auto context = co_await context_over(devtools);
    CO_ASSERT(context);
    CO_ASSERT(context->pages.size() == 2u);
    const auto session = context->pages.at("B").page.session;
    auto console = context->console_collector;

    CO_ASSERT(co_await session.send_command("Test.console", json::object()));
    // The answer to the command does not say that the listeners have filed the events yet, so the
    // test polls until both are there.
    const bool filed = co_await corvane_test::eventually([&]() -> boost::asio::awaitable<bool> {
      co_return (co_await console->get_messages("B", false)).values.size() == 2;
    });
    CO_ASSERT(filed);
    const auto messages = (co_await console->get_messages("B", true)).values;
    EXPECT_EQ(messages[0], json::parse(R"({"args":[{"value":"own"}]})"));
    // Without "params" the whole message is kept.
    EXPECT_EQ(messages[1], json::parse(R"({"method":"Runtime.consoleAPICalled","sessionId":"S-B"})"));
    EXPECT_TRUE((co_await console->get_messages("A", true)).values.empty());

    // A navigation event without "frame" counts as a main-frame one.
    CO_ASSERT(co_await session.send_command("Test.navigate", json::object()));
    // An empty current bucket is the sign that the navigation was filed. The two messages then sit
    // in the bucket before it, so a read of all kept navigations still finds them.
    const bool rotated = co_await corvane_test::eventually([&]() -> boost::asio::awaitable<bool> {
      co_return (co_await console->get_messages("B", false)).values.empty();
    });
    EXPECT_TRUE(rotated);
    EXPECT_EQ((co_await console->get_messages("B", true)).values.size(), 2u);
    // No request was ever pushed, yet the page must be known to the network collector too; for an
    // unknown page value() would throw.
    EXPECT_TRUE((co_await context->network_collector->get_requests("B")).value().values.empty());
  }());
}

// Serves both as the command's parameters and as the console message expected back, since the
// endpoint echoes the load number in the same form.
json load_params(int load) { return {{"load", load}}; }

TEST(DiscoveryFailureTest, ListenersFileEventsInTheOrderTheyCame) {
  // "Test.load" pushes what a page load sends: its request, its navigation, then its output.
  ScriptedServer devtools(corvane_test::shared_loop(), [](const json& command) -> std::vector<json> {
    const auto method = command["method"].get<std::string>();
    if (method == "Target.getTargets") return {reply(command, TARGETS)};
    if (method == "Target.attachToTarget")
      return {reply(command, {{"sessionId", "S-" + command["params"]["targetId"].get<std::string>()}})};
    // The enable commands sent during discovery get an empty success, so both pages are set up
    // normally before the first load.
    if (method != "Test.load") return {reply(command, json::object())};
    const auto load = command["params"]["load"];
    // A console event filed ahead of its navigation would land in the previous bucket and leave
    // the current one empty. The request comes first, as it does for a real document load.
    return {event("Network.requestWillBeSent", {{"request", {{"url", load}}}}, "S-B"),
            event("Page.frameNavigated", {{"frame", {{"id", "F"}}}}, "S-B"),
            event("Runtime.consoleAPICalled", {{"load", load}}, "S-B"), reply(command, json::object())};
  });
  run_async([&]() -> boost::asio::awaitable<void> {
    auto context = co_await context_over(devtools);
    CO_ASSERT(context);
    const auto session = context->pages.at("B").page.session;
    auto console = context->console_collector;
    // A mix-up that depends on timing may not show in a single load, so the sequence is repeated
    // fifty times.
    for (int load = 0; load < 50; ++load) {
      const json params = load_params(load);
      CO_ASSERT(co_await session.send_command("Test.load", params));
      // Filed in arrival order, the load's message is the one message of the current navigation.
      const std::vector<json> current(1, params);
      // Polling allows for delay but does not hide a wrong order: a message filed in the wrong
      // bucket stays there, so no later poll would match.
      const bool filed = co_await corvane_test::eventually([&]() -> boost::asio::awaitable<bool> {
        co_return (co_await console->get_messages("B", false)).values == current;
      });
      CO_ASSERT(filed);
    }
  }());
}

}  // namespace
