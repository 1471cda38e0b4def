#include "event_readers.hpp"
#include "metric_events.hpp"
#include "side_by_side.hpp"

#include "common/large_buffer.hpp"
#include "common/parse_double.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <string>
#include <thread>
#include <utility>

namespace trace_engine::detail {
namespace {

// Deeper nesting is left to the strict reader, which enforces its own limit.
constexpr int max_depth = 100;

// Bytes that end the plain run of a JSON string: the quote, the backslash and control bytes.
constexpr std::array<bool, 256> string_stops = [] {
  std::array<bool, 256> stops{};
  for (int c = 0; c < 0x20; ++c) stops[c] = true;
  stops['"'] = stops['\\'] = true;
  return stops;
}();

// The first byte at or after `p` that ends a string's plain run. Trace strings are often long
// (URLs, stacks, pictures): eight bytes are tested at a time until a word holds a stop.
const char* plain_run_end(const char* p, const char* end) {
  constexpr std::uint64_t ones = 0x0101010101010101u, highs = 0x8080808080808080u;
  // Marks a zero byte of `w` (and maybe bytes after one).
  const auto zero_byte = [](std::uint64_t w) { return (w - ones) & ~w & highs; };
  for (std::uint64_t word; end - p >= 8; p += 8) {
    std::memcpy(&word, p, sizeof word);
    const std::uint64_t stops =
        zero_byte(word ^ ('"' * ones)) | zero_byte(word ^ ('\\' * ones)) | ((word - 0x20 * ones) & ~word & highs);
    if (stops != 0) break;
  }
  while (p != end && !string_stops[static_cast<unsigned char>(*p)]) ++p;
  return p;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void append_utf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// The members of a TraceEvent, as bits for spotting a member given twice.
enum Member : unsigned {
  member_name = 1 << 0,
  member_cat = 1 << 1,
  member_ph = 1 << 2,
  member_ts = 1 << 3,
  member_dur = 1 << 4,
  member_pid = 1 << 5,
  member_tid = 1 << 6,
  member_args = 1 << 7,
  member_other = 0,
};

Member member_of(std::string_view key) {
  switch (key.size()) {
    case 2:
      if (key == "ph") return member_ph;
      if (key == "ts") return member_ts;
      break;
    case 3:
      if (key == "cat") return member_cat;
      if (key == "dur") return member_dur;
      if (key == "pid") return member_pid;
      if (key == "tid") return member_tid;
      break;
    case 4:
      if (key == "name") return member_name;
      if (key == "args") return member_args;
      break;
  }
  return member_other;
}

// A number's text, checked against the JSON grammar.
struct Number {
  const char* begin;
  const char* end;
  bool negative;
  bool integral;  // no fraction and no exponent
};

using Events = std::vector<TraceEvent>;

bool is_whitespace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

const char* skip_whitespace(const char* p, const char* end) {
  while (p != end && is_whitespace(*p)) ++p;
  return p;
}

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

std::optional<ListEnd> read_list(const char* first, const char* end, Kept kept, Events& events);

class FastReader {
 public:
  FastReader(const char* begin, const char* end, Kept kept = Kept::everything)
      : p_(begin), end_(end), kept_(kept) {}

  // The events of a whole document, into the first records of `events`; their count.
  std::optional<std::size_t> read_document(Events& events) {
    count_ = 0;
    skip_whitespace();
    bool ok = peek() == '[' ? event_list(events) : peek() == '{' && trace_object(events);
    skip_whitespace();
    if (!ok || p_ != end_) return std::nullopt;
    return count_;
  }

  // The events from the reader's place, at the list's first event, to the list's end, into the
  // first records of `events` (more are added as needed); read in one pass, so nothing counts
  // them first.
  std::optional<ListEnd> read_rest(Events& events) {
    std::size_t count = 0;
    for (;;) {
      if (count == events.size()) events.emplace_back();
      if (!event(events[count++])) return std::nullopt;
      skip_whitespace();
      if (consume(']')) return ListEnd{p_, count};
      if (!consume(',')) return std::nullopt;
      skip_whitespace();
    }
  }

  // Reads the events of a piece (the reader stands at its start) into `out`, checking that
  // they end where the piece says.
  bool read_piece(const Piece& piece, std::span<TraceEvent> out) {
    for (std::size_t i = 0; i < out.size(); ++i) {
      if (i > 0) {
        if (!consume(',')) return false;
        skip_whitespace();
      }
      if (!event(out[i])) return false;
      skip_whitespace();
    }
    if (!consume(piece.list_ended ? ']' : ',')) return false;
    skip_whitespace();
    return piece.list_ended || p_ == piece.stop;
  }

 private:
  char peek() const { return p_ != end_ ? *p_ : '\0'; }

  bool consume(char c) {
    if (peek() != c) return false;
    ++p_;
    return true;
  }

  void skip_whitespace() { p_ = trace_engine::detail::skip_whitespace(p_, end_); }

  // {"traceEvents": [...], ...}; without "traceEvents" the strict reader explains.
  bool trace_object(Events& events) {
    ++p_;
    bool found = false;
    skip_whitespace();
    if (consume('}')) return false;
    std::string key;
    do {
      skip_whitespace();
      if (!string(&key)) return false;
      skip_whitespace();
      if (!consume(':')) return false;
      skip_whitespace();
      if (key == "traceEvents") {
        if (found || peek() != '[') return false;
        found = true;
        if (!event_list(events)) return false;
      } else if (!value(nullptr, 1)) {
        return false;
      }
      skip_whitespace();
    } while (consume(','));
    return consume('}') && found;
  }

  bool event_list(Events& events) {
    ++p_;
    skip_whitespace();
    if (consume(']')) return true;
    std::optional<ListEnd> list = read_list(p_, end_, kept_, events);
    if (!list) return false;
    p_ = list->after;
    count_ = list->count;
    return true;
  }

  // A record may hold an earlier event: every member starts from its default.
  bool event(TraceEvent& event) {
    event.name.clear();
    event.cat.clear();
    event.ph.clear();
    event.ts = 0;
    event.dur.reset();
    event.pid = event.tid = 0;
    event.args = nullptr;
    args_text_ = {};
    if (!consume('{')) return false;
    skip_whitespace();
    if (consume('}')) return true;
    unsigned seen = 0;
    std::string key;
    do {
      skip_whitespace();
      if (!string(&key)) return false;
      skip_whitespace();
      if (!consume(':')) return false;
      skip_whitespace();
      Member member = member_of(key);
      if (seen & member) return false;
      seen |= member;
      if (!event_member(event, member)) return false;
      skip_whitespace();
    } while (consume(','));
    if (!consume('}')) return false;
    // Args come before the name in Chrome's text, so they are read only once it is known.
    if (args_text_.empty() || !metrics_read_args(event.name)) return true;
    return FastReader(args_text_.data(), args_text_.data() + args_text_.size()).value(&event.args, 2);
  }

  bool event_member(TraceEvent& event, Member member) {
    switch (member) {
      case member_name: return peek() == '"' && string(&event.name);
      case member_cat: return peek() == '"' && string(kept_ == Kept::everything ? &event.cat : nullptr);
      case member_ph: return peek() == '"' && string(&event.ph);
      case member_ts: return float_number(event.ts);
      case member_dur:
        if (literal("null")) return true;
        return float_number(event.dur.emplace());
      case member_pid: return signed_integer(event.pid);
      case member_tid: return signed_integer(event.tid);
      case member_args: {
        if (kept_ == Kept::everything) return value(&event.args, 2);
        const char* start = p_;
        if (!value(nullptr, 2)) return false;
        args_text_ = std::string_view(start, p_);
        return true;
      }
      case member_other: return value(nullptr, 2);
    }
    return false;
  }

  bool literal(std::string_view word) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() ||
        std::string_view(p_, word.size()) != word)
      return false;
    p_ += word.size();
    return true;
  }

  // Reads any JSON value into `out`, or only checks it when `out` is null.
  bool value(nlohmann::json* out, int depth) {
    switch (peek()) {
      case '{': return object(out, depth + 1);
      case '[': return array(out, depth + 1);
      case '"':
        if (!out) return string(nullptr);
        *out = std::string();
        return string(out->get_ptr<std::string*>());
      case 't': return literal("true") && store(out, true);
      case 'f': return literal("false") && store(out, false);
      case 'n': return literal("null") && store(out, nullptr);
      default: return any_number(out);
    }
  }

  template <class T>
  static bool store(nlohmann::json* out, T&& value) {
    if (out) *out = std::forward<T>(value);
    return true;
  }

  bool object(nlohmann::json* out, int depth) {
    if (depth > max_depth) return false;
    ++p_;
    nlohmann::json::object_t* members = nullptr;
    if (out) {
      *out = nlohmann::json::object();
      members = out->get_ptr<nlohmann::json::object_t*>();
    }
    skip_whitespace();
    if (consume('}')) return true;
    std::string key;
    do {
      skip_whitespace();
      if (!string(out ? &key : nullptr)) return false;
      skip_whitespace();
      if (!consume(':')) return false;
      skip_whitespace();
      nlohmann::json* slot = nullptr;
      if (members) {
        auto [it, inserted] = members->try_emplace(std::move(key));
        if (!inserted) return false;  // which duplicate wins is the strict reader's call
        slot = &it->second;
      }
      if (!value(slot, depth)) return false;
      skip_whitespace();
    } while (consume(','));
    return consume('}');
  }

  bool array(nlohmann::json* out, int depth) {
    if (depth > max_depth) return false;
    ++p_;
    nlohmann::json::array_t* items = nullptr;
    if (out) {
      *out = nlohmann::json::array();
      items = out->get_ptr<nlohmann::json::array_t*>();
    }
    skip_whitespace();
    if (consume(']')) return true;
    do {
      skip_whitespace();
      if (!value(items ? &items->emplace_back() : nullptr, depth)) return false;
      skip_whitespace();
    } while (consume(','));
    return consume(']');
  }

  // Reads a JSON string into `out`, or only checks it when `out` is null.
  bool string(std::string* out) {
    if (!consume('"')) return false;
    const char* run = p_;
    if (out) out->clear();
    for (;;) {
      p_ = plain_run_end(p_, end_);
      if (p_ == end_ || static_cast<unsigned char>(*p_) < 0x20) return false;
      if (out) out->append(run, p_);
      if (*p_++ == '"') return true;
      if (!escape(out)) return false;
      run = p_;
    }
  }

  // After a backslash.
  bool escape(std::string* out) {
    if (p_ == end_) return false;
    char c = *p_++;
    char plain;
    switch (c) {
      case '"': plain = '"'; break;
      case '\\': plain = '\\'; break;
      case '/': plain = '/'; break;
      case 'b': plain = '\b'; break;
      case 'f': plain = '\f'; break;
      case 'n': plain = '\n'; break;
      case 'r': plain = '\r'; break;
      case 't': plain = '\t'; break;
      case 'u': {
        std::uint32_t code;
        if (!hex4(code)) return false;
        if (code >= 0xDC00 && code <= 0xDFFF) return false;
        if (code >= 0xD800 && code <= 0xDBFF) {
          std::uint32_t low;
          if (!literal("\\u") || !hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
          code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        if (out) append_utf8(*out, code);
        return true;
      }
      default: return false;
    }
    if (out) *out += plain;
    return true;
  }

  bool hex4(std::uint32_t& code) {
    if (end_ - p_ < 4) return false;
    code = 0;
    for (int i = 0; i < 4; ++i) {
      int digit = hex_digit(*p_++);
      if (digit < 0) return false;
      code = code << 4 | static_cast<std::uint32_t>(digit);
    }
    return true;
  }

  static bool is_digit(char c) { return c >= '0' && c <= '9'; }

  bool number(Number& number) {
    number.begin = p_;
    number.negative = consume('-');
    if (consume('0')) {
      if (is_digit(peek())) return false;
    } else {
      if (!is_digit(peek())) return false;
      while (is_digit(peek())) ++p_;
    }
    number.integral = true;
    if (consume('.')) {
      number.integral = false;
      if (!is_digit(peek())) return false;
      while (is_digit(peek())) ++p_;
    }
    if (peek() == 'e' || peek() == 'E') {
      ++p_;
      number.integral = false;
      if (!consume('+')) consume('-');
      if (!is_digit(peek())) return false;
      while (is_digit(peek())) ++p_;
    }
    number.end = p_;
    return true;
  }

  // The magnitude of an integral number; nothing when it does not fit 64 bits.
  static std::optional<std::uint64_t> magnitude(const Number& number) {
    const char* digits = number.begin + (number.negative ? 1 : 0);
    std::uint64_t value = 0;
    auto [ptr, ec] = std::from_chars(digits, number.end, value);
    if (ec != std::errc() || ptr != number.end) return std::nullopt;
    return value;
  }

  static bool to_double(const Number& number, double& out) {
    // Integers below 2^53 convert exactly; everything else goes through the conversion the
    // strict reader uses, which also refuses numbers out of range.
    constexpr std::ptrdiff_t exact_digits = 15;
    if (number.integral && number.end - number.begin - number.negative <= exact_digits) {
      double value = static_cast<double>(*magnitude(number));
      out = number.negative ? -value : value;
      return true;
    }
    std::optional<double> value = common::parse_double(std::string_view(number.begin, number.end));
    if (value) out = *value;
    return value.has_value();
  }

  bool float_number(double& out) {
    Number parsed;
    return number(parsed) && to_double(parsed, out);
  }

  // An integral number that fits a signed 64-bit integer. "-0" is a float to the strict
  // reader, so it is left to it.
  static std::optional<std::int64_t> to_int64(const Number& number) {
    std::optional<std::uint64_t> value = number.integral ? magnitude(number) : std::nullopt;
    constexpr std::uint64_t max = std::numeric_limits<std::int64_t>::max();
    if (!value) return std::nullopt;
    if (!number.negative) {
      if (*value > max) return std::nullopt;
      return static_cast<std::int64_t>(*value);
    }
    if (*value == 0 || *value > max + 1) return std::nullopt;
    return static_cast<std::int64_t>(0 - *value);
  }

  bool signed_integer(std::int64_t& out) {
    Number parsed;
    if (!number(parsed)) return false;
    std::optional<std::int64_t> value = to_int64(parsed);
    if (value) out = *value;
    return value.has_value();
  }

  // Numbers keep the kind the strict reader gives them: unsigned when integral and not
  // negative, signed when integral and negative, else float. Integers beyond 64 bits are
  // left to it. A number only checked must still be in range, as the strict reader refuses
  // one beyond it wherever it stands.
  bool any_number(nlohmann::json* out) {
    Number parsed;
    if (!number(parsed)) return false;
    if (!out || !parsed.integral) {
      double value;
      return to_double(parsed, value) && store(out, value);
    }
    if (!parsed.negative) {
      std::optional<std::uint64_t> value = magnitude(parsed);
      return value && store(out, *value);
    }
    std::optional<std::int64_t> value = to_int64(parsed);
    return value && store(out, *value);
  }

  const char* p_;
  const char* end_;
  Kept kept_;
  std::size_t count_ = 0;        // events of the document's list
  std::string_view args_text_;   // of the current event, when its args are not kept yet
};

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
    p = skip_whitespace(p, end);
    if (p == end) return piece;
    if (*p == ']') {
      piece.list_ended = true;
      piece.stop = p + 1;
      break;
    }
    if (*p != ',') return piece;
    p = skip_whitespace(p + 1, end);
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
    while (q != from && is_whitespace(q[-1])) --q;
    if (q == from || q[-1] != ',') continue;
    --q;
    while (q != from && is_whitespace(q[-1])) --q;
    if (q != from && q[-1] == '}') return p;
  }
  return end;
}

// Reads a non-empty event list from its first event to its end into the first records of
// `events`. Large lists are cut into pieces: first counted, then read, side by side.
std::optional<ListEnd> read_list(const char* first, const char* end, Kept kept, Events& events) {
  constexpr std::size_t min_piece_bytes = 1 << 20;
  const std::size_t size = static_cast<std::size_t>(end - first);
  const std::size_t wanted = std::clamp<std::size_t>(
      std::min<std::size_t>(std::thread::hardware_concurrency(), size / min_piece_bytes), 1, 64);
  if (wanted == 1) return FastReader(first, end, kept).read_rest(events);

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
    read_ok[k] = FastReader(pieces[k].start, end, kept).read_piece(pieces[k], out);
  });
  if (std::find(read_ok.begin(), read_ok.end(), false) != read_ok.end()) return std::nullopt;
  return ListEnd{pieces.back().stop, total};
}

}  // namespace

std::optional<std::vector<TraceEvent>> read_events_fast(std::string_view text) {
  Events events;
  const auto count = read_events_fast(text, Kept::everything, events);
  if (!count) return std::nullopt;
  events.resize(*count);
  return events;
}

std::optional<std::size_t> read_events_fast(std::string_view text, Kept kept, Events& records) {
  return FastReader(text.data(), text.data() + text.size(), kept).read_document(records);
}

}  // namespace trace_engine::detail
