#pragma once
// Limits of the performance trace tools.

#include <chrono>

namespace browser_tools::dispatcher::perf {

// Sent as "bufferUsageReportingInterval" with every trace start.
inline constexpr double TRACE_BUFFER_USAGE_INTERVAL_MS = 500;
// How long a stop waits for "Tracing.tracingComplete" before analysing what it has.
inline constexpr std::chrono::seconds TRACE_COMPLETE_TIMEOUT{30};

}  // namespace browser_tools::dispatcher::perf
