/*
 * Checks the two steps from trace events to advice: extract_metrics turns an event list into
 * metrics, and generate_insights turns metrics into findings with a text and a severity. The first
 * half builds small event lists by hand, with times in microseconds, and expects results in
 * milliseconds. The second half mostly fills metrics directly, so that a threshold can be hit
 * exactly. The tables dwell on boundaries and on mistyped members, which must be ignored or
 * replaced by a default without failing the extraction.
 */
#include "test_support.hpp"

#include <trace_engine/insights.hpp>

#include <gtest/gtest.h>

namespace trace_engine {
namespace {

using nlohmann::json;
using testing::event;

TEST(ExtractMetrics, EmptyTrace) {
  TraceMetrics metrics = extract_metrics({});
  // Paint, response and input times are absent when nothing was measured, while the layout shift
  // score and the blocking time are sums and so start at zero.
  EXPECT_EQ(metrics.lcp_ms, std::nullopt);
  EXPECT_EQ(metrics.fcp_ms, std::nullopt);
  EXPECT_EQ(metrics.ttfb_ms, std::nullopt);
  EXPECT_EQ(metrics.inp_ms, std::nullopt);
  EXPECT_EQ(metrics.cls, 0.0);
  EXPECT_EQ(metrics.tbt_ms, 0.0);
  EXPECT_EQ(metrics.long_task_count, 0u);
  EXPECT_TRUE(metrics.network_requests.empty());
}

TEST(ExtractMetrics, LongTasksAndBlockingTime) {
  struct Case {
    std::string label;
    std::vector<TraceEvent> events;
    std::uint64_t long_tasks;
    double tbt_ms;
  };
  // The last argument of event is the duration in microseconds. A task counts only above 50 ms,
  // and only the part above 50 ms blocks: 120 ms and 50.5 ms give 70 + 0.5 = 70.5, and the 10 ms
  // task adds nothing. A task without a duration is not counted, and the name must match exactly.
  const std::vector<Case> cases = {
      {"exactly 50 ms is not long", {event("RunTask", 0, nullptr, 50000)}, 0, 0},
      {"80 ms", {event("RunTask", 0, nullptr, 80000)}, 1, 30},
      {"without dur", {event("RunTask", 0)}, 0, 0},
      {"two long, one short",
       {event("RunTask", 0, nullptr, 120000), event("RunTask", 1, nullptr, 10000),
        event("RunTask", 2, nullptr, 50500)},
       2,
       70.5},
      {"other names ignored",
       {event("runTask", 0, nullptr, 80000), event("RunTasks", 0, nullptr, 80000)},
       0,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TraceMetrics metrics = extract_metrics(c.events);
    EXPECT_EQ(metrics.long_task_count, c.long_tasks);
    EXPECT_DOUBLE_EQ(*metrics.tbt_ms, c.tbt_ms);
  }
}

TEST(ExtractMetrics, LayoutShiftScores) {
  // A null recent_input leaves the member out altogether, so the default argument stands for an
  // event that does not mention recent input.
  auto shift = [](json score, json recent_input = nullptr) {
    json data = {{"weighted_score_delta", score}};
    if (!recent_input.is_null()) data["had_recent_input"] = recent_input;
    return event("LayoutShift", 0, {{"data", data}});
  };
  struct Case {
    std::string label;
    std::vector<TraceEvent> events;
    double cls;
  };
  // Only the JSON value true skips a shift; the text "true" and the number 1 do not. A score must
  // be a number, integers included. Data or args of the wrong shape add zero instead of ending the
  // extraction.
  const std::vector<Case> cases = {
      {"summed", {shift(0.05), shift(0.07, false)}, 0.05 + 0.07},
      {"after recent input skipped", {shift(0.05), shift(0.07, true)}, 0.05},
      {"recent input must be true itself", {shift(0.05, "true"), shift(0.07, 1)}, 0.05 + 0.07},
      {"score as text ignored", {shift("0.5")}, 0},
      {"integer score", {shift(1)}, 1},
      {"data not an object", {event("LayoutShift", 0, {{"data", "x"}})}, 0},
      {"args not an object", {event("LayoutShift", 0, json::array({1}))}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The summed scores are doubles, so the comparison allows for a few units in the last place.
    EXPECT_DOUBLE_EQ(*extract_metrics(c.events).cls, c.cls);
  }
}

TEST(ExtractMetrics, NetworkRequests) {
  struct Case {
    std::string label;
    json args;
    TraceNetworkRequest request;
  };
  // Builds the expected request. Its start is fixed at 1234.5 ms because the loop below gives each
  // event the time 1234500 µs.
  auto request = [](std::string url, std::string method, std::optional<std::string> type, bool blocking) {
    TraceNetworkRequest r;
    r.url = std::move(url);
    r.method = std::move(method);
    r.start_time_ms = 1234.5;
    r.resource_type = std::move(type);
    r.render_blocking = blocking;
    return r;
  };
  // A request blocks rendering if renderBlocking is any text but "non_blocking", even an empty
  // one; values that are not text do not block. A missing or mistyped url becomes empty, the
  // method falls back to GET, and the resource type stays absent.
  const std::vector<Case> cases = {
      {"full data",
       {{"data",
         {{"url", "https://a.test/s.css"},
          {"requestMethod", "POST"},
          {"resourceType", "Stylesheet"},
          {"renderBlocking", "blocking"}}}},
       request("https://a.test/s.css", "POST", "Stylesheet", true)},
      {"data as text", {{"data", "x"}}, request("", "GET", std::nullopt, false)},
      {"data null", {{"data", nullptr}}, request("", "GET", std::nullopt, false)},
      {"non_blocking",
       {{"data", {{"renderBlocking", "non_blocking"}}}},
       request("", "GET", std::nullopt, false)},
      {"any other text blocks",
       {{"data", {{"renderBlocking", "in_body_parser_blocking"}}}},
       request("", "GET", std::nullopt, true)},
      {"empty text blocks", {{"data", {{"renderBlocking", ""}}}}, request("", "GET", std::nullopt, true)},
      {"true does not block",
       {{"data", {{"renderBlocking", true}}}},
       request("", "GET", std::nullopt, false)},
      {"number does not block", {{"data", {{"renderBlocking", 1}}}}, request("", "GET", std::nullopt, false)},
      {"mistyped members fall back",
       {{"data", {{"url", 5}, {"requestMethod", nullptr}, {"resourceType", 3}}}},
       request("", "GET", std::nullopt, false)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TraceMetrics metrics = extract_metrics(std::vector{event("ResourceSendRequest", 1234500, c.args)});
    // Stops the test before element 0 is read from an empty list.
    ASSERT_EQ(metrics.network_requests.size(), 1u);
    EXPECT_EQ(metrics.network_requests[0], c.request);
  }
  // A request needs a data member in its args, whatever its type: data that is null or text still
  // gave a request above, but no args, args without data and args that are an array give none.
  TraceMetrics none = extract_metrics(std::vector{event("ResourceSendRequest", 0),
                                                  event("ResourceSendRequest", 0, {{"x", 1}}),
                                                  event("ResourceSendRequest", 0, json::array({1}))});
  EXPECT_TRUE(none.network_requests.empty());
}

// Args for a navigationStart event. An empty url marks the navigation of an empty document, which
// must not serve as a starting point.
json navigation(std::string id, std::string url) {
  return {{"data", {{"navigationId", std::move(id)}, {"documentLoaderURL", std::move(url)}}}};
}

// Args with a navigation id and no candidateIndex, so on a largest-paint event they make a
// candidate that must be ignored.
json paint_data(std::string id) { return {{"data", {{"navigationId", std::move(id)}}}}; }

// Args for a largest-paint candidate. Without an id the paint cannot be matched to its navigation
// directly, and the start has to be found by time.
json candidate(std::optional<std::string> id, int index = 1) {
  json data = {{"candidateIndex", index}};
  if (id) data["navigationId"] = *id;
  return {{"data", data}};
}

// Paint times count from the start of their navigation, not from the trace clock's origin.
TEST(ExtractMetrics, PaintTimesCountFromTheirNavigation) {
  struct Case {
    std::string label;
    std::vector<TraceEvent> events;
    // An absent value means that the list holds no paint of that kind, as opposed to a paint at 0
    // ms.
    std::optional<double> fcp_ms;
    std::optional<double> lcp_ms;
  };
  // In the first case the paint at 2.5 s belongs to A, which began at 1 s, giving 1500 ms;
  // counting from the later B would give 500. With the unknown id Z the paint at 2.4 s counts from
  // B at 2 s, giving 400, because C only starts at 9 s. With no navigation the origin is the event
  // at 7 s, so 7.8 s gives 800; the thread_name record at time 0 must not become the origin.
  const std::vector<Case> cases = {
      {"matched by navigation id",
       {event("navigationStart", 1'000'000, navigation("A", "https://a.test/")),
        event("navigationStart", 2'000'000, navigation("B", "https://b.test/")),
        event("firstContentfulPaint", 2'500'000, paint_data("A")),
        event("largestContentfulPaint::Candidate", 3'000'000, candidate("A"))},
       1500,
       2000},
      {"unknown id: latest navigation before the paint",
       {event("navigationStart", 1'000'000, navigation("A", "https://a.test/")),
        event("navigationStart", 2'000'000, navigation("B", "https://b.test/")),
        event("navigationStart", 9'000'000, navigation("C", "https://c.test/")),
        event("firstContentfulPaint", 2'400'000, paint_data("Z")),
        event("largestContentfulPaint::Candidate", 2'600'000, candidate(std::nullopt))},
       400,
       600},
      {"navigation of the empty document does not count",
       {event("navigationStart", 1'000'000, navigation("A", "https://a.test/")),
        event("navigationStart", 1'100'000, navigation("E", "")),
        event("firstContentfulPaint", 1'300'000, paint_data("E"))},
       300,
       std::nullopt},
      {"out of order in the list",
       {event("firstContentfulPaint", 5'250'000, paint_data("Z")),
        event("navigationStart", 5'000'000, navigation("A", "https://a.test/"))},
       250,
       std::nullopt},
      {"no navigation: from the first timed event",
       {TraceEvent{.name = "thread_name", .ph = "M", .ts = 0}, event("Something", 7'000'000),
        event("firstContentfulPaint", 7'800'000),
        event("largestContentfulPaint::Candidate", 8'000'000, candidate(std::nullopt))},
       800,
       1000},
      {"last candidate wins, candidates without index ignored",
       {event("navigationStart", 1'000'000, navigation("A", "https://a.test/")),
        event("largestContentfulPaint::Candidate", 1'200'000, candidate("A", 1)),
        event("largestContentfulPaint::Candidate", 1'900'000, candidate("A", 2)),
        event("largestContentfulPaint::Candidate", 2'500'000, paint_data("A")),
        event("largestContentfulPaint::Candidate", 2'600'000, {{"data", "x"}})},
       std::nullopt,
       900},
      {"later first paint overwrites",
       {event("navigationStart", 1'000'000, navigation("A", "https://a.test/")),
        event("firstContentfulPaint", 1'100'000, paint_data("A")),
        event("navigationStart", 4'000'000, navigation("B", "https://b.test/")),
        event("firstContentfulPaint", 4'200'000, paint_data("B"))},
       200,
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The id of the empty document E is no match even though the paint names it, so the paint at
    // 1.3 s counts from A at 1 s and gives 300 ms, not 200.
    TraceMetrics metrics = extract_metrics(c.events);
    EXPECT_EQ(metrics.fcp_ms, c.fcp_ms);
    EXPECT_EQ(metrics.lcp_ms, c.lcp_ms);
  }
}

// Lets a test write the metrics as a braced list of just the members it needs. The others keep
// their defaults and bring no insight, which is why the threshold tests expect exactly one.
std::vector<TraceInsight> insights_for(TraceMetrics metrics) { return generate_insights(metrics); }

TEST(GenerateInsights, EmptyTraceHasOnlyTheClsInsight) {
  std::vector<TraceInsight> insights = generate_insights(extract_metrics({}));
  ASSERT_EQ(insights.size(), 1u);
  // CLS is present as zero for an empty trace, and a present value is enough for an insight.
  EXPECT_EQ(insights[0], (TraceInsight{"CLS", "Cumulative Layout Shift: 0.000", "CLS is good (<0.1).",
                                       InsightSeverity::Info}));
}

TEST(GenerateInsights, LcpThresholds) {
  const std::string poor =
      "LCP is poor (>4s). Consider optimizing images, reducing server response time, and "
      "eliminating render-blocking resources.";
  const std::string needs_work =
      "LCP needs improvement (>2.5s). Review resource loading priorities and critical rendering path.";
  const std::string good = "LCP is good (<2.5s).";
  struct Case {
    double lcp;
    std::string description;
    std::string details;
    InsightSeverity severity;
  };
  // Both limits are exclusive: 2500 is still good and 4000 still only needs improvement. The exact
  // value decides, not the printed one, so 4000.001 is poor although its text reads 4000ms. 2500.5
  // is an exact half and prints as the even 2500, yet already earns the warning.
  const std::vector<Case> cases = {
      {1599.734, "Largest Contentful Paint: 1600ms", good, InsightSeverity::Info},
      {2500, "Largest Contentful Paint: 2500ms", good, InsightSeverity::Info},
      {2500.5, "Largest Contentful Paint: 2500ms", needs_work, InsightSeverity::Warning},
      {4000, "Largest Contentful Paint: 4000ms", needs_work, InsightSeverity::Warning},
      {4000.001, "Largest Contentful Paint: 4000ms", poor, InsightSeverity::Error},
      {4215.6, "Largest Contentful Paint: 4216ms", poor, InsightSeverity::Error},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lcp);
    std::vector<TraceInsight> insights = insights_for({.lcp_ms = c.lcp});
    ASSERT_EQ(insights.size(), 1u);
    EXPECT_EQ(insights[0], (TraceInsight{"LCP", c.description, c.details, c.severity}));
  }
}

TEST(GenerateInsights, ClsThresholds) {
  const std::string poor =
      "CLS is poor (>0.25). Set explicit dimensions on images/ads, avoid dynamically injected content.";
  const std::string needs_work = "CLS needs improvement (>0.1). Review elements that shift during page load.";
  const std::string good = "CLS is good (<0.1).";
  struct Case {
    double cls;
    std::string description;
    std::string details;
    InsightSeverity severity;
  };
  // The limits 0.1 and 0.25 still belong to the milder side. The score has no upper bound of 1, so
  // 3.0 is a valid value and is printed as it is.
  const std::vector<Case> cases = {
      {0.0227220703125, "Cumulative Layout Shift: 0.023", good, InsightSeverity::Info},
      {0.1, "Cumulative Layout Shift: 0.100", good, InsightSeverity::Info},
      {0.05 + 0.07, "Cumulative Layout Shift: 0.120", needs_work, InsightSeverity::Warning},
      {0.25, "Cumulative Layout Shift: 0.250", needs_work, InsightSeverity::Warning},
      {0.2505, "Cumulative Layout Shift: 0.251", poor, InsightSeverity::Error},
      {3.0, "Cumulative Layout Shift: 3.000", poor, InsightSeverity::Error},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cls);
    std::vector<TraceInsight> insights = insights_for({.cls = c.cls});
    ASSERT_EQ(insights.size(), 1u);
    EXPECT_EQ(insights[0], (TraceInsight{"CLS", c.description, c.details, c.severity}));
  }
}

TEST(GenerateInsights, LongTasks) {
  const std::string details =
      "Long tasks (>50ms) block the main thread. Consider code splitting, deferring non-critical "
      "work, or moving computation to web workers.";
  struct Case {
    std::uint64_t count;
    std::optional<double> tbt;
    std::string description;
    InsightSeverity severity;
  };
  // The blocking time sets the severity, not the number of tasks: above 200 ms is a warning, above
  // 600 ms an error. 200.5 prints as 200ms but is already a warning. An absent blocking time is
  // treated as 0 ms, and the insight still appears because there is a long task.
  const std::vector<Case> cases = {
      {1, 30, "1 long tasks detected, TBT: 30ms", InsightSeverity::Info},
      {2, 200, "2 long tasks detected, TBT: 200ms", InsightSeverity::Info},
      {3, 200.5, "3 long tasks detected, TBT: 200ms", InsightSeverity::Warning},
      {4, 600, "4 long tasks detected, TBT: 600ms", InsightSeverity::Warning},
      {5, 601, "5 long tasks detected, TBT: 601ms", InsightSeverity::Error},
      {1, std::nullopt, "1 long tasks detected, TBT: 0ms", InsightSeverity::Info},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    std::vector<TraceInsight> insights = insights_for({.tbt_ms = c.tbt, .long_task_count = c.count});
    ASSERT_EQ(insights.size(), 1u);
    EXPECT_EQ(insights[0], (TraceInsight{"Long Tasks", c.description, details, c.severity}));
  }
  // The task count decides whether the insight appears at all, so even a large blocking time
  // brings none while the count is zero.
  EXPECT_TRUE(insights_for({.tbt_ms = 900}).empty());
}

TEST(GenerateInsights, RenderBlockingResourcesInListOrder) {
  TraceMetrics metrics;
  // The request that does not block stands between two that do, so the count of 2 and the listed
  // urls show that it is skipped and that the list order is kept.
  for (auto [url, blocking] : {std::pair{"https://a.test/1.css", true},
                               {"https://a.test/x.png", false},
                               {"https://a.test/2.js", true}}) {
    metrics.network_requests.push_back({.url = url, .method = "GET", .render_blocking = blocking});
  }
  std::vector<TraceInsight> insights = generate_insights(metrics);
  ASSERT_EQ(insights.size(), 1u);
  EXPECT_EQ(insights[0],
            (TraceInsight{"Render Blocking Resources", "2 render-blocking resources found",
                          "These resources block rendering:\nhttps://a.test/1.css\nhttps://a.test/2.js",
                          InsightSeverity::Warning}));
}

TEST(GenerateInsights, AllFourInFixedOrder) {
  // CLS is set to 0 rather than left out, since an absent value would bring no insight.
  TraceMetrics metrics{.lcp_ms = 100, .cls = 0, .tbt_ms = 10, .long_task_count = 1};
  metrics.network_requests.push_back({.url = "u", .method = "GET", .render_blocking = true});
  std::vector<std::string> names;
  for (const TraceInsight& insight : generate_insights(metrics)) names.push_back(insight.name);
  // The order does not follow severity: the render-blocking warning comes last, after three
  // insights that are only informative.
  EXPECT_EQ(names, (std::vector<std::string>{"LCP", "CLS", "Long Tasks", "Render Blocking Resources"}));
}

}  // namespace
}  // namespace trace_engine
