// Traces recorded from Chromium on local test pages (tests/trace_engine/tools/record_trace.js).
#include "event_readers.hpp"
#include "test_support.hpp"

#include <trace_engine/trace_engine.hpp>

#include <gtest/gtest.h>

#include <algorithm>

namespace trace_engine {
namespace {

using testing::data_file;
using testing::gunzip;
using testing::gzip;

// The page's large image is served 1500 ms late, after a render-blocking stylesheet, and a
// 120 ms script runs while it loads.
TEST(RecordedTrace, DelayedImagePage) {
  // The file is passed on still compressed, so this test also runs decompression on a real
  // recording.
  auto events = parse_trace(data_file("delayed-image.json.gz"));
  ASSERT_TRUE(events) << events.error();
  EXPECT_EQ(events->size(), 4504u);

  TraceMetrics metrics = extract_metrics(*events);
  // Both metrics may be absent, so they are checked before the lines below dereference them.
  ASSERT_TRUE(metrics.lcp_ms && metrics.fcp_ms);
  EXPECT_GT(*metrics.lcp_ms, 1500);  // the image's delay, plus decoding and paint
  EXPECT_LT(*metrics.lcp_ms, 1700);
  // These exact values belong to this one recording and change if it is made again, while the
  // range above follows from the page itself. The summary rounds them to whole milliseconds:
  // 1599.734 is shown as 1600 and 85.434 as 85.
  EXPECT_DOUBLE_EQ(*metrics.lcp_ms, 1599.734);
  EXPECT_DOUBLE_EQ(*metrics.fcp_ms, 85.434);
  EXPECT_EQ(metrics.long_task_count, 1u);
  // Blocking time counts what a task takes beyond 50 ms, so 72.787 fits a single task of about
  // 122.8 ms, the page's 120 ms script and a little overhead.
  EXPECT_DOUBLE_EQ(*metrics.tbt_ms, 72.787);

  std::vector<TraceInsight> insights = generate_insights(metrics);
  // The whole text is compared, so section order, blank lines and rounding are all fixed by this
  // check.
  EXPECT_EQ(format_trace_summary(metrics, insights),
            "## Performance Trace Summary\n"
            "\n"
            "### Web Vitals\n"
            "- LCP: 1600ms\n"
            "- FCP: 85ms\n"
            "- CLS: 0.023\n"
            "- TBT: 73ms\n"
            "\n"
            "### Main Thread\n"
            "- 1 long tasks (>50ms)\n"
            "\n"
            "### Network\n"
            "- 4 requests\n"
            "\n"
            "### Insights\n"
            "[i] **LCP**: Largest Contentful Paint: 1600ms\n"
            "  LCP is good (<2.5s).\n"
            "\n"
            "[i] **CLS**: Cumulative Layout Shift: 0.023\n"
            "  CLS is good (<0.1).\n"
            "\n"
            "[i] **Long Tasks**: 1 long tasks detected, TBT: 73ms\n"
            "  Long tasks (>50ms) block the main thread. Consider code splitting, deferring "
            "non-critical work, or moving computation to web workers.\n"
            "\n"
            "[~] **Render Blocking Resources**: 1 render-blocking resources found\n"
            "  These resources block rendering:\n"
            "http://127.0.0.1:45579/style.css\n"
            "\n");
}

TEST(RecordedTrace, PlainPage) {
  auto events = parse_trace(data_file("plain-page.json"));
  ASSERT_TRUE(events) << events.error();
  EXPECT_EQ(events->size(), 319u);
  TraceMetrics metrics = extract_metrics(*events);
  // On this page the first contentful paint is also the largest, so both metrics must name the
  // same moment.
  EXPECT_EQ(metrics.fcp_ms, metrics.lcp_ms);
  EXPECT_DOUBLE_EQ(*metrics.fcp_ms, 76.038);
  EXPECT_EQ(metrics.long_task_count, 0u);
  // Stops the test before the indexing below if the list has another length.
  ASSERT_EQ(metrics.network_requests.size(), 2u);
  EXPECT_EQ(metrics.network_requests[0].resource_type, "Document");
  EXPECT_FALSE(metrics.network_requests[0].render_blocking);
}

// Both readers, and the plain and compressed forms, give the same events for real traces.
TEST(RecordedTrace, ReadersAgree) {
  for (const char* name : {"plain-page.json", "delayed-image.json.gz"}) {
    SCOPED_TRACE(name);
    std::string text = data_file(name);
    // The two detail readers are given plain JSON here, so a compressed recording is unpacked
    // first.
    if (std::string_view(name).ends_with(".gz")) text = gunzip(text);
    auto quick = detail::read_events_fast(text);
    auto strict = detail::read_events_strictly(text);
    // Compressing again sends both recordings through the gzip path, including the one stored
    // plain.
    auto compressed = parse_trace(gzip(text));
    // Real recordings must be taken by the quick reader; declining is a failure here, though
    // parse_trace could still succeed.
    ASSERT_TRUE(quick);
    ASSERT_TRUE(strict) << strict.error();
    ASSERT_TRUE(compressed) << compressed.error();
    EXPECT_TRUE(*quick == *strict);
    EXPECT_TRUE(*compressed == *strict);
  }
}

}  // namespace
}  // namespace trace_engine
