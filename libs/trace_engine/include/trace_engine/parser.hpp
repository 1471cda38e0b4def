#pragma once
// Reads Chrome trace data: a JSON array of events or an object with a "traceEvents" array,
// plain or gzip-compressed.

#include "trace_engine/model.hpp"

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace trace_engine {

// The events in input order, or the message of the first fault (decoder, UTF-8, JSON syntax
// with line and column, trace shape, or a malformed event). Never keeps a partial list.
std::expected<std::vector<TraceEvent>, std::string> parse_trace(std::string_view data);

}  // namespace trace_engine
