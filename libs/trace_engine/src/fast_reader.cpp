#include "event_list_pieces.hpp"
#include "event_readers.hpp"
#include "metric_events.hpp"

#include "common/json_lexer.hpp"

#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <utility>

namespace trace_engine::detail {
namespace {

// Deeper nesting is left to the strict reader, which enforces its own limit.
constexpr int MAX_DEPTH = 100;

namespace lexer = common::json_lexer;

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

using Events = std::vector<TraceEvent>;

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

  // The events from the reader's place, at the list's first event, to the list's end.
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

  void skip_whitespace() { p_ = lexer::skip_space(p_, end_); }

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
    std::optional<ListEnd> list = read_event_list(p_, end_, kept_, events);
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
    if (static_cast<std::size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word)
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
    if (depth > MAX_DEPTH) return false;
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
    if (depth > MAX_DEPTH) return false;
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
    if (out) out->clear();
    return lexer::read_string(p_, end_, out) == lexer::StringFault::none;
  }

  bool number(lexer::NumberText& number) { return lexer::scan_number(p_, end_, number); }

  bool float_number(double& out) {
    lexer::NumberText parsed;
    if (!number(parsed)) return false;
    const auto value = lexer::to_double(parsed);
    if (value) out = *value;
    return value.has_value();
  }

  // An integer that the strict reader keeps as a signed 64-bit one: "-0" is a float to it.
  bool signed_integer(std::int64_t& out) {
    lexer::NumberText parsed;
    if (!number(parsed) || !parsed.integral) return false;
    const auto value = lexer::classify(parsed);
    if (!value) return false;
    switch (value->kind) {
      case lexer::Number::Kind::negative: out = value->negative; return true;
      case lexer::Number::Kind::positive:
        if (value->positive > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
          return false;
        out = static_cast<std::int64_t>(value->positive);
        return true;
      case lexer::Number::Kind::floating: return false;
    }
    return false;
  }

  // Numbers keep the kind the strict reader gives them. Integers it keeps as floats (beyond 64
  // bits, "-0") are left to it. A number only checked must still be in range, as the strict
  // reader refuses one beyond it wherever it stands.
  bool any_number(nlohmann::json* out) {
    lexer::NumberText parsed;
    if (!number(parsed)) return false;
    if (!out) return lexer::to_double(parsed).has_value();
    const auto value = lexer::classify(parsed);
    if (!value) return false;
    switch (value->kind) {
      case lexer::Number::Kind::positive: return store(out, value->positive);
      case lexer::Number::Kind::negative: return store(out, value->negative);
      case lexer::Number::Kind::floating: return !parsed.integral && store(out, value->floating);
    }
    return false;
  }

  const char* p_;
  const char* end_;
  Kept kept_;
  std::size_t count_ = 0;       // events of the document's list
  std::string_view args_text_;  // of the current event, when its args are not kept yet
};

}  // namespace

bool read_piece(const Piece& piece, const char* end, Kept kept, std::span<TraceEvent> out) {
  return FastReader(piece.start, end, kept).read_piece(piece, out);
}

std::optional<ListEnd> read_rest(const char* first, const char* end, Kept kept, Events& events) {
  return FastReader(first, end, kept).read_rest(events);
}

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
