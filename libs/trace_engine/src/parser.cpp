#include "trace_engine/parser.hpp"

namespace trace_engine {

std::expected<std::vector<TraceEvent>, std::string> parse_trace(std::string_view data) {
  return std::unexpected("trace reading is not available yet");
}

}  // namespace trace_engine
