#pragma once
// The event count and page-load metrics of a trace whose event list arrived in parts, without
// keeping its events.

#include "trace_engine/model.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace trace_engine {

struct TraceDigest {
  std::uint64_t event_count = 0;
  TraceMetrics metrics;
};

// What parse_trace and extract_metrics give for the event list that is the parts' lists one
// after another, each part the text of a JSON array of its own. The parts are read side by
// side and each part's events are let go once counted. Nothing when a part cannot be read:
// parse_trace of the whole list then names the fault, with its place in the whole.
std::optional<TraceDigest> digest_trace_parts(std::span<const std::string_view> parts);

}  // namespace trace_engine
