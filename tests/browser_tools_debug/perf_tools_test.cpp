/*
 * Drives the performance and heap snapshot tools against a live browser. A trace goes through
 * start, page load, stop and insight lookup; the stop stores a result in the shared tool context,
 * and the lookup reads it from there. The fixture reaches into that context under its lock, to
 * read the stored results or to plant one without tracing. Whether a trace is running is
 * remembered between calls, and several tests check how refusals and a missing page affect that.
 */
#include "browser_harness.hpp"
#include "test_pages.hpp"

#include <gtest/gtest.h>

namespace browser_tools_test {
namespace {

class PerfToolsTest : public ::testing::Test {
 protected:
  nlohmann::json stored_results() {
    // The context is passed as an argument because a coroutine keeps its parameters in its own
    // frame, while captures would live only as long as the lambda object.
    return browser.run([](auto context) -> boost::asio::awaitable<nlohmann::json> {
      auto ctx = co_await context->lock();
      co_return nlohmann::json(ctx->trace_results);
    }(browser.dispatcher().context));
  }

  void store_result(nlohmann::json result) {
    browser.run([](auto context, nlohmann::json stored) -> boost::asio::awaitable<void> {
      auto ctx = co_await context->lock();
      ctx->store_trace_result(std::move(stored));
    }(browser.dispatcher().context, std::move(result)));
  }

  HttpServer server{test_pages()};
  BrowserHarness browser;
};

TEST_F(PerfToolsTest, TraceOfAPageLoadRoundTrip) {
  EXPECT_EQ(browser.text("performance_analyze_insight", R"({"index": 0})"),
            "No trace results available. Run a performance trace first.");
  EXPECT_EQ(browser.text("performance_start_trace"), "Performance trace started.");
  EXPECT_EQ(browser.text("performance_start_trace"), "A trace is already running. Stop it first.");
  browser.navigate(server.url("/console.html"));
  // A loaded page may not have painted its largest content yet; on a busy machine the trace
  // would then end before the candidate is recorded.
  ASSERT_EQ(browser.evaluate("new Promise(found => { setTimeout(() => found(false), 10000);"
                             " new PerformanceObserver(() => found(true))"
                             ".observe({type: 'largest-contentful-paint', buffered: true}); })"),
            true);
  const std::string summary = browser.text("performance_stop_trace");
  EXPECT_TRUE(summary.starts_with("## Performance Trace Summary\n\n### Web Vitals\n- LCP: ")) << summary;
  EXPECT_NE(summary.find("\n- FCP: "), std::string::npos) << summary;
  EXPECT_NE(summary.find("\n### Network\n- "), std::string::npos) << summary;

  const nlohmann::json results = stored_results();
  ASSERT_EQ(results.size(), 1u);
  const nlohmann::json& result = results[0];
  EXPECT_GT(result["event_count"].get<std::uint64_t>(), 100u);
  const nlohmann::json& metrics = result["metrics"];
  for (const char* key : {"fcp_ms", "lcp_ms"}) {
    ASSERT_TRUE(metrics[key].is_number()) << metrics.dump();
    EXPECT_GT(metrics[key].get<double>(), 0) << key;
    EXPECT_LT(metrics[key].get<double>(), 30000) << key;
  }
  // The largest content paint is at the earliest the first one, so the two may be equal but not
  // the other way round.
  EXPECT_GE(metrics["lcp_ms"].get<double>(), metrics["fcp_ms"].get<double>());
  // The requests include the local page's own.
  bool saw_local = false;
  // Other requests may be in the trace as well, so one match is enough.
  for (const auto& request : metrics["network_requests"]) {
    saw_local |= request["url"].get<std::string>().starts_with(server.url("/"));
  }
  EXPECT_TRUE(saw_local) << metrics["network_requests"].dump();

  const nlohmann::json& insights = result["insights"];
  ASSERT_FALSE(insights.empty());
  // The insight comes back as its stored JSON, indented by two; object keys are sorted, which puts
  // description first.
  EXPECT_EQ(browser.text("performance_analyze_insight", R"({"index": 0})"), insights[0].dump(2));
  EXPECT_TRUE(insights[0].dump(2).starts_with("{\n  \"description\": "));
  // The index equal to the count is the first one out of range.
  EXPECT_EQ(browser.text("performance_analyze_insight", fmt::format(R"({{"index": {}}})", insights.size())),
            fmt::format("Insight at index {0} not found ({0} available)", insights.size()));

  // The trace is over: a new one can start, and stopping twice finds nothing running.
  EXPECT_EQ(browser.text("performance_stop_trace"), "No trace is running.");
  EXPECT_EQ(browser.text("performance_start_trace", R"({"categories": "devtools.timeline"})"),
            "Performance trace started.");
  const std::string second = browser.text("performance_stop_trace");
  EXPECT_TRUE(second.starts_with("## Performance Trace Summary\n")) << second;
  // Still one entry after the second trace, so results do not pile up.
  EXPECT_EQ(stored_results().size(), 1u);
}

TEST_F(PerfToolsTest, StopWithoutASelectedPageKeepsTheTraceRunning) {
  EXPECT_EQ(browser.text("performance_stop_trace"), "No trace is running.");
  EXPECT_EQ(browser.text("performance_start_trace"), "Performance trace started.");
  browser.deselect_page();
  // The page check comes after the check for a running trace and leaves that state alone, so the
  // start below is still refused.
  EXPECT_EQ(browser.text("performance_stop_trace"), "No page selected");
  EXPECT_EQ(browser.text("performance_start_trace"), "A trace is already running. Stop it first.");
}

TEST_F(PerfToolsTest, ChromesRefusalsLeaveNoTraceRunning) {
  EXPECT_EQ(browser.text("performance_start_trace"), "Performance trace started.");
  // The stop goes to the page selected now, which has no trace of its own.
  EXPECT_EQ(browser.text("new_page"), "Opened new page 2 at about:blank");
  // The error comes from Chrome, but the tool has dropped its own running state by then, as the
  // next stop shows.
  EXPECT_EQ(browser.text("performance_stop_trace"),
            "Trace stop error: CDP protocol error (code -32000): Tracing is not started");
  EXPECT_EQ(browser.text("performance_stop_trace"), "No trace is running.");
  // Chrome still traces the first page, so it refuses another start.
  EXPECT_EQ(browser.text("performance_start_trace"),
            "Trace start error: CDP protocol error (code -32000): Tracing has already been "
            "started (possibly in another tab).");
  // The refused start has not marked a trace as running either.
  EXPECT_EQ(browser.text("performance_stop_trace"), "No trace is running.");
}

TEST_F(PerfToolsTest, AStoredResultWithoutAnInsightListOffersNone) {
  // The insight list is empty, an object, absent, or looked for in something that is not an
  // object. Each case counts as zero insights, and even null counts as a stored result, or the
  // answer would be that no trace results are available.
  for (const char* stored :
       {R"({"insights": []})", R"({"insights": {"name": "CLS"}})", "{}", R"([["insights"]])", "null"}) {
    store_result(nlohmann::json::parse(stored));
    EXPECT_EQ(browser.text("performance_analyze_insight", R"({"index": 0})"),
              "Insight at index 0 not found (0 available)")
        << stored;
  }
}

TEST_F(PerfToolsTest, HeapSnapshot) {
  browser.navigate(server.url("/quiet.html"));
  EXPECT_EQ(browser.text("take_memory_snapshot"), "Heap snapshot captured.");
}

}  // namespace
}  // namespace browser_tools_test
