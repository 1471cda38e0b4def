#pragma once
// Page-load metrics of a parsed trace and the threshold-based findings on them.

#include "trace_engine/model.hpp"

#include <memory>
#include <span>
#include <vector>

namespace trace_engine {

// Paint times (lcp_ms, fcp_ms) are measured from the start of the navigation they belong to.
TraceMetrics extract_metrics(std::span<const TraceEvent> events);

// extract_metrics for a trace read in consecutive parts, so that no part's events need be kept:
// each part's events are added in turn, or parts read side by side go to collectors of their
// own that are then appended in order. The metrics are exactly those of extract_metrics over
// all events at once.
class MetricsCollector {
 public:
  MetricsCollector();
  ~MetricsCollector();
  MetricsCollector(MetricsCollector&&) noexcept;
  MetricsCollector& operator=(MetricsCollector&&) noexcept;

  void add(std::span<const TraceEvent> events);
  // Takes in what `later` collected from the events that follow this one's.
  void append(MetricsCollector&& later);
  TraceMetrics finish() &&;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// At most four findings, in the order LCP, CLS, long tasks, render-blocking resources.
std::vector<TraceInsight> generate_insights(const TraceMetrics& metrics);

}  // namespace trace_engine
