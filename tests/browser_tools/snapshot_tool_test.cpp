// take_snapshot against a scripted DevTools endpoint whose accessibility tree no page has.
#include <browser_tools/context.hpp>
#include <browser_tools/dispatcher.hpp>

#include "async_loop.hpp"
#include "scripted_devtools.hpp"

#include <common/child_process.hpp>
#include <gtest/gtest.h>

namespace {

using corvane_test::reply;
using corvane_test::run_async;
using corvane_test::ScriptedServer;

using browser_tools::BrowserContext;
using nlohmann::json;

// A chain of `depth` group nodes, each the only child of the one before it.
json chain(std::size_t depth) {
  json nodes = json::array();
  for (std::size_t i = 0; i < depth; ++i) {
    json node = {
        {"nodeId", std::to_string(i)}, {"ignored", false}, {"role", {{"type", "role"}, {"value", "group"}}}};
    if (i + 1 < depth) node["childIds"] = {std::to_string(i + 1)};
    nodes.push_back(std::move(node));
  }
  return {{"nodes", std::move(nodes)}};
}

// Past 1,000 levels every line is 2,000 spaces of indentation: 135,000 nodes of an 11 MB answer
// would give an outline of 270 MB. The tool answers an error instead, and stores nothing.
TEST(SnapshotToolTest, AnOutlinePastTheLimitIsAnErrorNotAText) {
  const json tree = chain(135'000);
  ScriptedServer devtools(corvane_test::shared_loop(), [&](const json& command) -> std::vector<json> {
    const auto method = command["method"].get<std::string>();
    if (method == "Target.getTargets")
      return {reply(command, json::parse(R"({"targetInfos":[
          {"targetId":"B","type":"page","title":"b","url":"http://x/b","attached":false}]})"))};
    if (method == "Target.attachToTarget") return {reply(command, {{"sessionId", "S-B"}})};
    if (method == "Accessibility.getFullAXTree") return {reply(command, tree)};
    return {reply(command, json::object())};
  });
  run_async([&]() -> boost::asio::awaitable<void> {
    auto connection = co_await cdp_client::CdpConnection::connect(devtools.url());
    auto stand_in = common::ChildProcess::start("/bin/true", {}, {});  // the Browser's process
    auto context = co_await BrowserContext::create(
        std::make_shared<cdp_client::Browser>(std::move(stand_in.value()), std::nullopt, connection.value()));
    const browser_tools::BrowserDispatcher dispatcher(
        std::make_shared<browser_tools::Locked<BrowserContext>>(std::move(context.value())));
    const auto answer = co_await dispatcher.dispatch("take_snapshot", "{}");
    EXPECT_EQ(answer.value().value("text", ""),
              "Snapshot too large: the outline of the page's accessibility tree would exceed 256 MiB");
    auto ctx = co_await dispatcher.context->lock();
    CO_ASSERT(ctx->selected_page());
    EXPECT_FALSE(ctx->selected_page()->snapshot);
    EXPECT_EQ(ctx->next_snapshot_id, 1u);
  }());
}

}  // namespace
