#pragma once
// The two readers of trace text behind parse_trace.
//
// The quick reader handles text of the usual shape: an array of event objects, or an object
// whose "traceEvents" member is one, with members of the expected types. It declines
// anything else (malformed or unusual text, events in positional form, duplicate members,
// numbers it would not represent as the strict reader does), and the strict reader then
// either reads the text too or names the fault, with its line and column.

#include "trace_engine/model.hpp"

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace trace_engine::detail {

// What the quick reader keeps of each event. Everything else is still checked as before, so
// the same texts are declined either way.
enum class Kept {
  everything,
  // What the page-load metrics read: no "cat", and "args" only of the events whose args they
  // read (metrics_read_args).
  metrics,
};

// `text` must be valid UTF-8.
std::optional<std::vector<TraceEvent>> read_events_fast(std::string_view text);

// The same into `records`, reused from call to call with their strings' memory: the events are
// its first ones, as many as returned. Records past them are left as they are.
std::optional<std::size_t> read_events_fast(std::string_view text, Kept kept,
                                            std::vector<TraceEvent>& records);

std::expected<std::vector<TraceEvent>, std::string> read_events_strictly(std::string_view text);

// parse_trace's events for the page-load metrics alone, in the first of `records` as above:
// text the quick reader takes keeps only what they read, other text goes through parse_trace.
// Nothing when parse_trace fails.
std::optional<std::span<const TraceEvent>> parse_for_metrics(std::string_view data,
                                                             std::vector<TraceEvent>& records);

}  // namespace trace_engine::detail
