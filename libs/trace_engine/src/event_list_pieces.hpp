#pragma once
// A large event list is cut into pieces, first counted, then read side by side: the cuts are
// found by brackets and quotes alone, and the event grammar reads each piece.

#include "trace_engine/model.hpp"

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace trace_engine::detail {

// A stretch of the event list, read by one thread.
struct Piece {
  const char* start = nullptr;  // its first event
  std::size_t count = 0;        // events in it
  const char* stop = nullptr;   // the event after it, or the place after the list
  bool list_ended = false;      // it holds the list's last event
  bool ok = false;              // the stretch looks like a run of objects
};

// Reads a non-empty event list from its first event to its end, and returns the place after
// its closing bracket.
std::optional<const char*> read_event_list(const char* first, const char* end, std::vector<TraceEvent>& events);

// The event grammar's part (fast_reader.cpp): reads the events of a piece, one for each slot of
// `out`, checking that they end where the piece says.
bool read_piece(const Piece& piece, const char* end, std::span<TraceEvent> out);

}  // namespace trace_engine::detail
