#include "trace_engine/parser.hpp"

#include "event_readers.hpp"

#include <common/record.hpp>
#include <common/utf8.hpp>

#include <zlib.h>

#include <algorithm>

namespace trace_engine {
namespace {

// {"traceEvents": [...]}: Chrome's trace file form; other members are ignored.
struct TraceFile {
  std::vector<TraceEvent> traceEvents;
};

}  // namespace
}  // namespace trace_engine

template <>
struct common::record::Traits<trace_engine::TraceEvent> {
  using TraceEvent = trace_engine::TraceEvent;
  static constexpr std::string_view NAME = "TraceEvent";
  static auto fields() {
    return std::tuple{
        defaulted("name", &TraceEvent::name, std::string()),
        defaulted("cat", &TraceEvent::cat, std::string()),
        defaulted("ph", &TraceEvent::ph, std::string()),
        defaulted("ts", &TraceEvent::ts, 0.0),
        optional("dur", &TraceEvent::dur),
        defaulted("pid", &TraceEvent::pid, std::int64_t{0}),
        defaulted("tid", &TraceEvent::tid, std::int64_t{0}),
        defaulted("args", &TraceEvent::args, nlohmann::json()),
    };
  }
};

template <>
struct common::record::Traits<trace_engine::TraceFile> {
  static constexpr std::string_view NAME = "TraceFile";
  static auto fields() { return std::tuple{required("traceEvents", &trace_engine::TraceFile::traceEvents)}; }
};

namespace trace_engine {
namespace {

using Events = std::vector<TraceEvent>;

bool is_gzip(std::string_view data) {
  return data.size() >= 2 && static_cast<unsigned char>(data[0]) == 0x1f &&
         static_cast<unsigned char>(data[1]) == 0x8b;
}

// The whole stream, including further members appended to the first one.
std::expected<std::string, std::string> gunzip(std::string_view data) {
  z_stream stream{};
  if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) return std::unexpected("out of memory");
  std::string out(std::max<std::size_t>(data.size() * 4, 1 << 16), '\0');
  std::size_t produced = 0;
  auto input = reinterpret_cast<const Bytef*>(data.data());
  std::size_t consumed = 0;
  std::string failure;
  for (;;) {
    if (produced == out.size()) out.resize(out.size() * 2);
    constexpr std::size_t CHUNK = 1u << 30;  // zlib counts in 32 bits
    stream.next_in = const_cast<Bytef*>(input + consumed);
    stream.avail_in = static_cast<uInt>(std::min(data.size() - consumed, CHUNK));
    stream.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
    stream.avail_out = static_cast<uInt>(std::min(out.size() - produced, CHUNK));
    const uInt offered_in = stream.avail_in;
    const uInt offered_out = stream.avail_out;
    int status = inflate(&stream, Z_NO_FLUSH);
    consumed += offered_in - stream.avail_in;
    produced += offered_out - stream.avail_out;
    if (status == Z_STREAM_END) {
      if (consumed == data.size()) break;
      inflateReset(&stream);
      continue;
    }
    if (status == Z_BUF_ERROR && consumed == data.size()) {
      failure = "unexpected end of file";
      break;
    }
    if (status != Z_OK && status != Z_BUF_ERROR) {
      failure = stream.msg != nullptr ? stream.msg : "corrupt deflate stream";
      break;
    }
  }
  inflateEnd(&stream);
  if (!failure.empty()) return std::unexpected(failure);
  out.resize(produced);
  return out;
}

}  // namespace

std::expected<Events, std::string> detail::read_events_strictly(std::string_view text) {
  auto document = common::record::parse_value(text);
  if (!document) return std::unexpected(document.error().text());
  if (document->is_array()) {
    auto events = common::record::read<Events>(text);
    if (!events) return std::unexpected(events.error().text());
    return std::move(*events);
  }
  if (document->is_object() && document->contains("traceEvents")) {
    auto file = common::record::read<TraceFile>(text);
    if (!file) return std::unexpected(file.error().text());
    return std::move(file->traceEvents);
  }
  return std::unexpected("Invalid trace format: expected array or object with traceEvents");
}

std::expected<Events, std::string> parse_trace(std::string_view data) {
  std::string decoded;
  std::string_view text = data;
  if (is_gzip(data)) {
    auto inflated = gunzip(data);
    if (!inflated) return std::unexpected(inflated.error());
    decoded = std::move(*inflated);
    if (!common::utf8::is_valid(decoded)) return std::unexpected("stream did not contain valid UTF-8");
    text = decoded;
  } else if (!common::utf8::is_valid(data)) {
    decoded = common::utf8::decode_lossy(data);
    text = decoded;
  }
  if (auto events = detail::read_events_fast(text)) return std::move(*events);
  return detail::read_events_strictly(text);
}

std::optional<std::span<const TraceEvent>> detail::parse_for_metrics(std::string_view data, Events& records) {
  if (!is_gzip(data) && common::utf8::is_valid(data)) {
    if (auto count = read_events_fast(data, Kept::metrics, records)) return std::span(records.data(), *count);
  }
  auto events = parse_trace(data);
  if (!events) return std::nullopt;
  records = std::move(*events);
  return records;
}

}  // namespace trace_engine
