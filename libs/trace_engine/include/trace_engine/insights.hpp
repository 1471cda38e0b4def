#pragma once
// Page-load metrics of a parsed trace and the threshold-based findings on them.

#include "trace_engine/model.hpp"

#include <span>
#include <vector>

namespace trace_engine {

// Paint times (lcp_ms, fcp_ms) are measured from the start of the navigation they belong to.
TraceMetrics extract_metrics(std::span<const TraceEvent> events);

// At most four findings, in the order LCP, CLS, long tasks, render-blocking resources.
std::vector<TraceInsight> generate_insights(const TraceMetrics& metrics);

}  // namespace trace_engine
