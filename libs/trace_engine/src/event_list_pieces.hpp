#pragma once
// A large event list is cut into pieces, first counted, then read side by side: the cuts are
// found by brackets and quotes alone, and the event grammar reads each piece.

#include "event_readers.hpp"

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

// Where an event list ended and how many events it held.
struct ListEnd {
  const char* after;  // the place after its closing bracket
  std::size_t count;
};

// Reads a non-empty event list from its first event to its end into the first records of
// `events`.
std::optional<ListEnd> read_event_list(const char* first, const char* end, Kept kept,
                                       std::vector<TraceEvent>& events);

// The event grammar's part (fast_reader.cpp): reads the events of a piece, one for each slot of
// `out`, checking that they end where the piece says.
bool read_piece(const Piece& piece, const char* end, Kept kept, std::span<TraceEvent> out);

// Also the grammar's part, for a list too small to cut: reads its events from `first` to the
// list's end into the first records of `events` (more are added as needed), in one pass, so
// nothing counts them first.
std::optional<ListEnd> read_rest(const char* first, const char* end, Kept kept,
                                 std::vector<TraceEvent>& events);

}  // namespace trace_engine::detail
