// performance_stop_trace against a scripted DevTools endpoint that streams a recorded trace in
// many "Tracing.dataCollected" messages.
#include <browser_tools/context.hpp>
#include <browser_tools/dispatcher.hpp>
#include <trace_engine/trace_engine.hpp>

#include "async_loop.hpp"
#include "scripted_devtools.hpp"

#include <common/child_process.hpp>
#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <iterator>

namespace {

using corvane_test::reply;
using corvane_test::run_async;
using corvane_test::ScriptedServer;

using browser_tools::BrowserContext;
using nlohmann::json;

json recorded_events() {
  gzFile file = gzopen(TRACE_DATA_DIR "/delayed-image.json.gz", "rb");
  std::string text;
  char buffer[1 << 16];
  for (int n; (n = gzread(file, buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  gzclose(file);
  return json::parse(text);
}

// The events in messages of `per_message` events each, then the completion.
std::vector<json> streamed(const json& events, std::size_t per_message) {
  std::vector<json> messages;
  for (std::size_t first = 0; first < events.size(); first += per_message) {
    const auto end = events.begin() + std::min(events.size(), first + per_message);
    messages.push_back({{"method", "Tracing.dataCollected"},
                        {"params", {{"value", json(events.begin() + first, end)}}},
                        {"sessionId", "S-B"}});
  }
  messages.push_back(
      {{"method", "Tracing.tracingComplete"}, {"params", json::object()}, {"sessionId", "S-B"}});
  return messages;
}

struct Stopped {
  std::string text;
  json stored;  // the kept result, null when none
};

Stopped stop_trace(const json& events, std::size_t per_message) {
  ScriptedServer devtools(corvane_test::shared_loop(), [&](const json& command) -> std::vector<json> {
    const auto method = command["method"].get<std::string>();
    if (method == "Target.getTargets")
      return {reply(command, json::parse(R"({"targetInfos":[
          {"targetId":"B","type":"page","title":"b","url":"http://x/b","attached":false}]})"))};
    if (method == "Target.attachToTarget") return {reply(command, {{"sessionId", "S-B"}})};
    std::vector<json> answer{reply(command, json::object())};
    if (method == "Tracing.end")
      for (auto& message : streamed(events, per_message)) answer.push_back(std::move(message));
    return answer;
  });
  return run_async([&]() -> boost::asio::awaitable<Stopped> {
    auto connection = co_await cdp_client::CdpConnection::connect(devtools.url());
    auto stand_in = common::ChildProcess::start("/bin/true", {}, {});  // the Browser's process
    auto context = co_await BrowserContext::create(
        std::make_shared<cdp_client::Browser>(std::move(stand_in.value()), std::nullopt, connection.value()));
    const browser_tools::BrowserDispatcher dispatcher(
        std::make_shared<browser_tools::Locked<BrowserContext>>(std::move(context.value())));
    co_await dispatcher.dispatch("performance_start_trace", "{}");
    auto stopped = co_await dispatcher.dispatch("performance_stop_trace", "{}");
    auto ctx = co_await dispatcher.context->lock();
    co_return Stopped{stopped.value().value("text", ""),
                      ctx->trace_results.empty() ? json() : ctx->trace_results.back()};
  }());
}

// Whatever the messages' sizes (one event each, a few thousand bytes each, messages of more than
// 256 KiB that are routed unparsed), the summary and the kept result are those of the whole
// event list read at once.
TEST(TraceStopTest, ATraceInManyMessagesReadsAsOneList) {
  const json events = recorded_events();
  const auto whole = trace_engine::parse_trace(events.dump());
  ASSERT_TRUE(whole) << whole.error();
  const auto metrics = trace_engine::extract_metrics(*whole);
  const auto insights = trace_engine::generate_insights(metrics);
  for (std::size_t per_message : {1u, 10u, 2000u}) {
    const auto stopped = stop_trace(events, per_message);
    EXPECT_EQ(stopped.text, trace_engine::format_trace_summary(metrics, insights)) << per_message;
    EXPECT_EQ(stopped.stored["event_count"], whole->size()) << per_message;
    EXPECT_EQ(stopped.stored["metrics"], json(metrics)) << per_message;
  }
}

// A bad event in one message fails the whole trace with the reader's message for the whole list,
// its place counted in the whole, and keeps no result.
TEST(TraceStopTest, ABadEventFailsWithItsPlaceInTheWholeList) {
  json events = recorded_events();
  events[3000] = {{"name", "RunTask"}, {"ts", "1500"}};
  const auto whole = trace_engine::parse_trace(events.dump());
  ASSERT_FALSE(whole);
  for (std::size_t per_message : {10u, 2000u}) {
    const auto stopped = stop_trace(events, per_message);
    EXPECT_EQ(stopped.text, "Trace stopped but failed to parse events: " + whole.error());
    EXPECT_TRUE(stopped.stored.is_null());
  }
}

}  // namespace
