/*
 * Pins the exact text of the trace summary and the exact JSON of metrics, insights and stored
 * results. Metrics come either from extract_metrics on an empty event list or from hand-filled
 * structs, and pass through generate_insights where the insight section matters. An absent metric
 * loses its line in the summary but stays in the JSON as null, so the two forms are tested apart.
 * Whole texts are compared, which makes order, blank lines and rounding part of the expectation.
 */
#include <trace_engine/formatter.hpp>
#include <trace_engine/insights.hpp>

#include <common/json.hpp>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>
#include <limits>

namespace trace_engine {
namespace {

// Takes anything that converts to JSON, so tests can pass metrics, insights and results directly.
// If writing fails, value() throws and the test fails.
std::string compact(const nlohmann::json& value) { return common::json::write_compact(value).value(); }

TEST(FormatTraceSummary, EmptyTrace) {
  // With no events CLS and TBT are zero, not absent, so their lines appear while LCP, FCP and INP
  // have none.
  TraceMetrics metrics = extract_metrics({});
  EXPECT_EQ(format_trace_summary(metrics, generate_insights(metrics)),
            "## Performance Trace Summary\n"
            "\n"
            "### Web Vitals\n"
            "- CLS: 0.000\n"
            "- TBT: 0ms\n"
            "\n"
            "### Insights\n"
            "[i] **CLS**: Cumulative Layout Shift: 0.000\n"
            "  CLS is good (<0.1).\n"
            "\n");
}

TEST(FormatTraceSummary, EverySection) {
  // ttfb_ms is set, yet the expected summary has no line for it. INP 80.5 is an exact half and
  // goes to the even 80, while 4215.6 rounds up to 4216.
  TraceMetrics metrics{.lcp_ms = 4215.6,
                       .fcp_ms = 1830.2,
                       .ttfb_ms = 12,
                       .cls = 0.04,
                       .inp_ms = 80.5,
                       .tbt_ms = 0,
                       .long_task_count = 2};
  // Only request 1 does not block, so three requests are counted but just 0 and 2 are listed as
  // render-blocking.
  for (int i = 0; i < 3; ++i)
    metrics.network_requests.push_back(
        {.url = "https://a.test/" + std::to_string(i), .method = "GET", .render_blocking = i != 1});
  EXPECT_EQ(format_trace_summary(metrics, generate_insights(metrics)),
            "## Performance Trace Summary\n"
            "\n"
            "### Web Vitals\n"
            "- LCP: 4216ms\n"
            "- FCP: 1830ms\n"
            "- CLS: 0.040\n"
            "- INP: 80ms\n"
            "- TBT: 0ms\n"
            "\n"
            "### Main Thread\n"
            "- 2 long tasks (>50ms)\n"
            "\n"
            "### Network\n"
            "- 3 requests\n"
            "\n"
            "### Insights\n"
            "[!] **LCP**: Largest Contentful Paint: 4216ms\n"
            "  LCP is poor (>4s). Consider optimizing images, reducing server response time, and "
            "eliminating render-blocking resources.\n"
            "\n"
            "[i] **CLS**: Cumulative Layout Shift: 0.040\n"
            "  CLS is good (<0.1).\n"
            "\n"
            "[i] **Long Tasks**: 2 long tasks detected, TBT: 0ms\n"
            "  Long tasks (>50ms) block the main thread. Consider code splitting, deferring "
            "non-critical work, or moving computation to web workers.\n"
            "\n"
            "[~] **Render Blocking Resources**: 2 render-blocking resources found\n"
            "  These resources block rendering:\n"
            "https://a.test/0\n"
            "https://a.test/2\n"
            "\n");
}

TEST(FormatTraceSummary, NoMetricsNoInsights) {
  // Here CLS and TBT are absent, unlike in metrics extracted from an empty trace. The Web Vitals
  // heading stays even with nothing below it, while the Insights heading goes when the list is
  // empty.
  EXPECT_EQ(format_trace_summary({}, {}), "## Performance Trace Summary\n\n### Web Vitals\n\n");
}

// Whole milliseconds and three decimals round the exact value; an exact half goes to the even
// neighbour.
TEST(FormatTraceSummary, RoundsDecimally) {
  struct Case {
    double value;
    std::string whole;
    std::string three_decimals;
  };
  // 0.49999999999999994 is the largest double below one half; adding 0.5 and cutting off would
  // wrongly give 1. At three decimals 0.0625 is an exact half between 0.062 and 0.063 and takes
  // the even 0.062, while 0.1875 takes 0.188.
  const std::vector<Case> cases = {
      {0.0, "0", "0.000"},
      {0.5, "0", "0.500"},
      {1.5, "2", "1.500"},
      {2.5, "2", "2.500"},
      {3.5, "4", "3.500"},
      {0.49999999999999994, "0", "0.500"},
      {0.125, "0", "0.125"},
      {0.0625, "0", "0.062"},
      {0.1875, "0", "0.188"},
      {0.0005, "0", "0.001"},  // stored a little above the half
      {1.0005, "1", "1.000"},  // stored a little below the half
      {1830.2, "1830", "1830.200"},
      {4215.6, "4216", "4215.600"},
      {123456789012.5, "123456789012", "123456789012.500"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // One value goes through both formats at once: as LCP in whole milliseconds and as CLS with
    // three decimals.
    TraceMetrics metrics{.lcp_ms = c.value, .cls = c.value};
    EXPECT_EQ(format_trace_summary(metrics, {}), "## Performance Trace Summary\n\n### Web Vitals\n- LCP: " +
                                                     c.whole + "ms\n- CLS: " + c.three_decimals + "\n\n");
  }
}

TEST(JsonForms, Metrics) {
  TraceMetrics metrics{
      .lcp_ms = 1599.734, .fcp_ms = 85.434, .cls = 0.0227220703125, .tbt_ms = 0, .long_task_count = 1};
  metrics.network_requests.push_back({.url = "http://127.0.0.1/style.css",
                                      .method = "GET",
                                      .start_time_ms = 951130.001,
                                      .resource_type = "Stylesheet",
                                      .render_blocking = true});
  metrics.network_requests.push_back({.url = "u",
                                      .method = "POST",
                                      .status_code = 200,
                                      .start_time_ms = 2,
                                      .end_time_ms = 3.5,
                                      .transfer_size = 1234});
  // Keys come in alphabetical order whatever the order of the members. Times that are whole
  // numbers keep a decimal point, as in 2.0, while the status code and transfer size are written
  // as integers. Optional members without a value are written as null, not left out.
  EXPECT_EQ(compact(metrics),
            R"({"cls":0.0227220703125,"fcp_ms":85.434,"inp_ms":null,"lcp_ms":1599.734,)"
            R"("long_task_count":1,"network_requests":[)"
            R"({"end_time_ms":null,"method":"GET","render_blocking":true,"resource_type":"Stylesheet",)"
            R"("start_time_ms":951130.001,"status_code":null,"transfer_size":null,)"
            R"("url":"http://127.0.0.1/style.css"},)"
            R"({"end_time_ms":3.5,"method":"POST","render_blocking":false,"resource_type":null,)"
            R"("start_time_ms":2.0,"status_code":200,"transfer_size":1234,"url":"u"}],)"
            R"("tbt_ms":0.0,"ttfb_ms":null})");
}

TEST(JsonForms, AbsentAndNonFiniteNumbersAreNull) {
  // JSON has no notation for infinity or NaN, so a set but non-finite value ends up looking the
  // same as an absent one.
  TraceMetrics metrics{.cls = std::numeric_limits<double>::infinity(), .tbt_ms = std::nan("")};
  EXPECT_EQ(compact(metrics), R"({"cls":null,"fcp_ms":null,"inp_ms":null,"lcp_ms":null,"long_task_count":0,)"
                              R"("network_requests":[],"tbt_ms":null,"ttfb_ms":null})");
}

TEST(JsonForms, StoredResultOfAnEmptyTrace) {
  TraceMetrics metrics = extract_metrics({});
  // The nested metrics hold the zeros of an empty trace, so cls and tbt_ms are written as 0.0 here
  // rather than null.
  TraceResult result{.event_count = 0, .insights = generate_insights(metrics), .metrics = metrics};
  EXPECT_EQ(compact(result),
            R"({"event_count":0,"insights":[{"description":"Cumulative Layout Shift: 0.000",)"
            R"("details":"CLS is good (<0.1).","name":"CLS","severity":"info"}],)"
            R"("metrics":{"cls":0.0,"fcp_ms":null,"inp_ms":null,"lcp_ms":null,"long_task_count":0,)"
            R"("network_requests":[],"tbt_ms":0.0,"ttfb_ms":null}})");
}

TEST(JsonForms, Severities) {
  // The first pair fixes the element type, which lets the entries after it be plain braces.
  for (auto [severity, text] : {std::pair{InsightSeverity::Info, "info"},
                                {InsightSeverity::Warning, "warning"},
                                {InsightSeverity::Error, "error"}}) {
    // The initialiser goes by member order: name, description, details, severity. The JSON below
    // sorts the keys, so "d" comes first there.
    nlohmann::json insight = TraceInsight{"n", "d", "x", severity};
    // Doubled braces are literal braces to fmt; the single pair receives the severity text.
    EXPECT_EQ(compact(insight),
              fmt::format(R"({{"description":"d","details":"x","name":"n","severity":"{}"}})", text));
  }
}

}  // namespace
}  // namespace trace_engine
