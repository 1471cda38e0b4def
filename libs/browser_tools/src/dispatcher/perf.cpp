#include <browser_tools/dispatcher.hpp>
#include <browser_tools/dispatcher/helpers.hpp>
#include <browser_tools/dispatcher/perf.hpp>

#include <cdp_client/tracing.hpp>
#include <common/log.hpp>
#include <trace_engine/trace_engine.hpp>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

namespace browser_tools {

using namespace dispatcher;
using nlohmann::json;

namespace {

constexpr const char* LOG_TARGET = "browser_tools::dispatcher::perf";

// Gathers the trace data until "Tracing.tracingComplete" or the deadline, whichever is first.
// Data that arrived before the completion is always taken: Chrome sends the completion after
// the last data, so once it is seen, every data message is already queued. The messages are held
// as they came, so the trace is held about once.
boost::asio::awaitable<cdp_client::tracing::TraceEventsText> collect_trace_events(
    cdp_client::RawEventReceiver data, cdp_client::EventReceiver complete) {
  using namespace boost::asio::experimental::awaitable_operators;
  cdp_client::tracing::TraceEventsText events;
  auto take_data = [&] {
    while (auto message = data.try_receive()) events.add(*message);
  };
  boost::asio::steady_timer deadline(co_await boost::asio::this_coro::executor, perf::TRACE_COMPLETE_TIMEOUT);
  for (;;) {
    const bool completed = complete.try_receive().has_value();
    take_data();
    if (completed) co_return events;
    // The waits take nothing, so the ones that lose the race drop no message.
    auto first_of =
        data.wait_ready() || complete.wait_ready() || deadline.async_wait(boost::asio::use_awaitable);
    auto next = co_await std::move(first_of);
    if (next.index() == 2) {
      common::log::warn(LOG_TARGET, "Timed out waiting for Tracing.tracingComplete");
      take_data();
      co_return events;
    }
    // A closed channel means the connection is gone: nothing more can arrive.
    const bool open = next.index() == 0 ? std::get<0>(next) : std::get<1>(next);
    if (!open) {
      take_data();
      co_return events;
    }
  }
}

// The trace's event count and metrics. Each message's events are read side by side and not
// kept; only a fault needs the whole list, whose reading then names it.
std::expected<trace_engine::TraceDigest, std::string> digest_trace(
    cdp_client::tracing::TraceEventsText events) {
  if (auto digest = trace_engine::digest_trace_parts(events.parts())) return std::move(*digest);
  const auto parsed = trace_engine::parse_trace(events.take());
  if (!parsed) return std::unexpected(parsed.error());
  return trace_engine::TraceDigest{parsed->size(), trace_engine::extract_metrics(*parsed)};
}

}  // namespace

boost::asio::awaitable<std::string> BrowserDispatcher::performance_start_trace(
    params::PerformanceStartTraceParams p) const {
  // Held until Chrome has answered, so two starts cannot both begin a trace.
  auto ctx = co_await context->lock();
  if (ctx->trace_active) co_return "A trace is already running. Stop it first.";
  const PageState* page = ctx->selected_page();
  if (!page) co_return std::string(helpers::NO_PAGE_SELECTED);
  // Made and awaited apart (g++ 12's coroutine rules, docs/architecture.md).
  auto start = cdp_client::tracing::start_tracing(page->page.session, p.categories,
                                                  perf::TRACE_BUFFER_USAGE_INTERVAL_MS);
  const auto started = co_await std::move(start);
  if (!started) co_return fmt::format("Trace start error: {}", started.error());
  ctx->trace_active = true;
  co_return "Performance trace started.";
}

boost::asio::awaitable<std::string> BrowserDispatcher::performance_stop_trace(
    params::PerformanceStopTraceParams) const {
  auto ctx = co_await context->lock();
  if (!ctx->trace_active) co_return "No trace is running.";
  const PageState* page = ctx->selected_page();
  if (!page) co_return std::string(helpers::NO_PAGE_SELECTED);
  const cdp_client::CdpSession session = page->page.session;
  // Subscribed before the end is asked for, so no data message can be missed.
  auto subscribe_data = session.subscribe_raw_events("Tracing.dataCollected");
  auto data = co_await std::move(subscribe_data);
  auto subscribe_complete = session.subscribe_events("Tracing.tracingComplete");
  auto complete = co_await std::move(subscribe_complete);
  auto end = cdp_client::tracing::end_tracing(session);
  const auto ended = co_await std::move(end);
  ctx->trace_active = false;
  if (!ended) co_return fmt::format("Trace stop error: {}", ended.error());
  ctx.unlock();

  // The wait runs on a strand: its branches are cancelled from the winner's completion.
  const auto executor = co_await boost::asio::this_coro::executor;
  auto collect = boost::asio::co_spawn(boost::asio::make_strand(executor),
                                       collect_trace_events(std::move(data), std::move(complete)),
                                       boost::asio::use_awaitable);
  auto events = co_await std::move(collect);
  if (events.parts().empty()) co_return "Performance trace stopped but no trace events were collected.";
  auto digest = digest_trace(std::move(events));
  if (!digest) co_return fmt::format("Trace stopped but failed to parse events: {}", digest.error());
  trace_engine::TraceResult result;
  result.event_count = digest->event_count;
  result.metrics = std::move(digest->metrics);
  result.insights = trace_engine::generate_insights(result.metrics);
  std::string summary = trace_engine::format_trace_summary(result.metrics, result.insights);

  ctx = co_await context->lock();
  ctx->store_trace_result(json(result));
  co_return summary;
}

boost::asio::awaitable<std::string> BrowserDispatcher::performance_analyze_insight(
    params::PerformanceAnalyzeInsightParams p) const {
  auto ctx = co_await context->lock();
  if (ctx->trace_results.empty()) { co_return "No trace results available. Run a performance trace first."; }
  const json& result = ctx->trace_results.back();
  const auto insights = result.is_object() ? result.find("insights") : result.end();
  const std::size_t available = insights != result.end() && insights->is_array() ? insights->size() : 0;
  if (p.index >= available) {
    co_return fmt::format("Insight at index {} not found ({} available)", p.index, available);
  }
  co_return (*insights)[p.index].dump(2, ' ', false, json::error_handler_t::replace);
}

boost::asio::awaitable<std::string> BrowserDispatcher::take_memory_snapshot(
    params::TakeMemorySnapshotParams) const {
  const auto page = co_await helpers::selected_page_handle(*context);
  if (!page) co_return std::string(helpers::NO_PAGE_SELECTED);
  // The snapshot's chunks are not read: the tool only reports that Chrome took it.
  auto take = page->session.send_command("HeapProfiler.takeHeapSnapshot", json::object());
  const auto taken = co_await std::move(take);
  if (!taken) co_return fmt::format("Heap snapshot error: {}", taken.error());
  co_return "Heap snapshot captured.";
}

}  // namespace browser_tools
