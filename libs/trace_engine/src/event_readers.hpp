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
#include <string>
#include <string_view>
#include <vector>

namespace trace_engine::detail {

// `text` must be valid UTF-8.
std::optional<std::vector<TraceEvent>> read_events_fast(std::string_view text);

std::expected<std::vector<TraceEvent>, std::string> read_events_strictly(std::string_view text);

}  // namespace trace_engine::detail
