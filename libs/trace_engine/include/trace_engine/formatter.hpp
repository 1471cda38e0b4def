#pragma once
// The Markdown summary of a trace analysis.

#include "trace_engine/model.hpp"

#include <span>
#include <string>
#include <string_view>

namespace trace_engine {

// "[i]", "[~]" or "[!]"
std::string_view severity_icon(InsightSeverity severity);

std::string format_trace_summary(const TraceMetrics& metrics, std::span<const TraceInsight> insights);

}  // namespace trace_engine
