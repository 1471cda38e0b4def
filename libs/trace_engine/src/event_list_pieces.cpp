#include "event_list_pieces.hpp"
#include "side_by_side.hpp"

#include "common/json_lexer.hpp"
#include "common/large_buffer.hpp"

#include <algorithm>
#include <cstring>
#include <thread>

namespace trace_engine::detail {
namespace {

using common::json_lexer::is_space;
using common::json_lexer::skip_space;

// After the opening quote of a string: the place after its closing quote.
const char* skip_string(const char* p, const char* end) {
  const char* const body = p;
  for (;;) {
    auto quote = static_cast<const char*>(std::memchr(p, '"', static_cast<std::size_t>(end - p)));
    if (quote == nullptr) return nullptr;
    const char* backslashes = quote;
    while (backslashes != body && backslashes[-1] == '\\') --backslashes;
    if ((quote - backslashes) % 2 == 0) return quote + 1;
    p = quote + 1;
  }
}

// At an object: the place after it, found by brackets and quotes alone.
const char* skip_object(const char* p, const char* end) {
  if (p == end || *p != '{') return nullptr;
  int depth = 0;
  while (p != end) {
    switch (*p++) {
      case '"':
        p = skip_string(p, end);
        if (p == nullptr) return nullptr;
        break;
      case '{':
      case '[': ++depth; break;
      case '}':
      case ']':
        if (--depth == 0) return p;
        break;
    }
  }
  return nullptr;
}

// Counts the events from `start` to the first one that starts at or after `limit`.
Piece skim(const char* start, const char* limit, const char* end) {
  Piece piece{.start = start};
  const char* p = start;
  for (;;) {
    p = skip_object(p, end);
    if (p == nullptr) return piece;
    ++piece.count;
    p = skip_space(p, end);
    if (p == end) return piece;
    if (*p == ']') {
      piece.list_ended = true;
      piece.stop = p + 1;
      break;
    }
    if (*p != ',') return piece;
    p = skip_space(p + 1, end);
    if (p >= limit) {
      piece.stop = p;
      break;
    }
  }
  piece.ok = true;
  return piece;
}

// A guess at where an event starts: the first '{' at or after `from` that follows "}," (white
// space allowed between). Strings and nested arrays can hold the same, so a guess only counts
// once the piece before it is found to end exactly there.
const char* guess_event_start(const char* from, const char* end) {
  for (const char* p = from; p != end; ++p) {
    if (*p != '{') continue;
    const char* q = p;
    while (q != from && is_space(q[-1])) --q;
    if (q == from || q[-1] != ',') continue;
    --q;
    while (q != from && is_space(q[-1])) --q;
    if (q != from && q[-1] == '}') return p;
  }
  return end;
}

}  // namespace

// Large lists are cut into pieces: first counted, then read, side by side.
std::optional<ListEnd> read_event_list(const char* first, const char* end, Kept kept,
                                       std::vector<TraceEvent>& events) {
  constexpr std::size_t MIN_PIECE_BYTES = 1 << 20;
  const std::size_t size = static_cast<std::size_t>(end - first);
  const std::size_t wanted = std::clamp<std::size_t>(
      std::min<std::size_t>(std::thread::hardware_concurrency(), size / MIN_PIECE_BYTES), 1, 64);
  if (wanted == 1) return read_rest(first, end, kept, events);

  std::vector<const char*> starts{first};
  for (std::size_t k = 1; k < wanted; ++k) {
    const char* guess = guess_event_start(first + size * k / wanted, end);
    if (guess != end && guess > starts.back()) starts.push_back(guess);
  }
  starts.push_back(end);

  std::vector<Piece> pieces(starts.size() - 1);
  run_in_parallel(pieces.size(), [&](std::size_t k) { pieces[k] = skim(starts[k], starts[k + 1], end); });

  // A piece that does not begin where the one before it stopped began at a wrong guess:
  // count it again from the right place.
  std::size_t total = 0;
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    if (k > 0 && pieces[k - 1].list_ended) {
      pieces.resize(k);
      break;
    }
    if (k > 0 && pieces[k].start != pieces[k - 1].stop)
      pieces[k] = skim(pieces[k - 1].stop, starts[k + 1], end);
    if (!pieces[k].ok) return std::nullopt;
    total += pieces[k].count;
  }
  if (!pieces.back().list_ended) return std::nullopt;

  // Hundreds of megabytes for a large trace: backed by huge pages before they are first touched.
  events.reserve(total);
  common::prefault_large_buffer(reinterpret_cast<char*>(events.data()), total * sizeof(TraceEvent));
  if (events.size() < total) events.resize(total);
  std::vector<std::size_t> offsets(pieces.size());
  for (std::size_t k = 1; k < pieces.size(); ++k) offsets[k] = offsets[k - 1] + pieces[k - 1].count;
  std::vector<char> read_ok(pieces.size());  // not vector<bool>: written from several threads
  run_in_parallel(pieces.size(), [&](std::size_t k) {
    std::span<TraceEvent> out(events.data() + offsets[k], pieces[k].count);
    read_ok[k] = read_piece(pieces[k], end, kept, out);
  });
  if (std::find(read_ok.begin(), read_ok.end(), false) != read_ok.end()) return std::nullopt;
  return ListEnd{pieces.back().stop, total};
}

}  // namespace trace_engine::detail
