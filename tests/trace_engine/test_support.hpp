/*
 * Builds trace events, loads data files and converts text to and from gzip in memory for tests.
 * The helpers keep no shared state, so they can be called in any order, and the gzip, gunzip and
 * file helpers report failure by throwing std::runtime_error. PrintTo sits in the namespace of
 * TraceEvent because GoogleTest finds it by argument-dependent lookup.
 */
#pragma once
// Helpers shared by the trace_engine tests.

#include "scratch_directory.hpp"

#include <trace_engine/model.hpp>

#include <zlib.h>

#include <filesystem>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace trace_engine {

// Readable failure output.
inline void PrintTo(const TraceEvent& e, std::ostream* os) {
  *os << "{name=" << e.name << " cat=" << e.cat << " ph=" << e.ph << " ts=" << e.ts
      << " dur=" << (e.dur ? std::to_string(*e.dur) : "none") << " pid=" << e.pid << " tid=" << e.tid
      << " args=" << e.args.dump() << "}";
}

}  // namespace trace_engine

namespace trace_engine::testing {

inline std::string gzip(std::string_view text) {
  // Adding 16 to MAX_WBITS (15) gives 31, which makes zlib write a gzip header and trailer instead
  // of the zlib ones.
  z_stream stream{};
  if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2");
  // deflateBound gives the worst-case size, so one deflate call with Z_FINISH can complete; the
  // excess is cut off afterwards.
  std::string out(deflateBound(&stream, text.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  if (deflate(&stream, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

inline std::string gunzip(std::string_view data) {
  z_stream stream{};
  if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) throw std::runtime_error("inflateInit2");
  std::string out;
  char buffer[1 << 16];
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  int status = Z_OK;
  // Truncated input ends the loop too: with no progress possible, inflate returns Z_BUF_ERROR,
  // which the check below turns into an exception.
  while (status == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    status = inflate(&stream, Z_NO_FLUSH);
    // avail_out is the space left, so a call that leaves 65,000 of 65,536 bytes appends 536.
    out.append(buffer, sizeof buffer - stream.avail_out);
  }
  inflateEnd(&stream);
  if (status != Z_STREAM_END) throw std::runtime_error("inflate");
  return out;
}

// A file of tests/trace_engine/data; a missing one fails loudly rather than reads as empty.
inline std::string data_file(const std::string& name) {
  const auto path = std::filesystem::path(TRACE_DATA_DIR) / name;
  if (!std::filesystem::exists(path)) throw std::runtime_error("cannot open " + path.string());
  return corvane_test::read_file(path);
}

// An event with the members the analysis reads.
inline TraceEvent event(std::string name, double ts, nlohmann::json args = nullptr,
                        std::optional<double> dur = std::nullopt) {
  // Members not set here keep the defaults of TraceEvent.
  TraceEvent e;
  e.name = std::move(name);
  e.ts = ts;
  e.dur = dur;
  e.args = std::move(args);
  return e;
}

}  // namespace trace_engine::testing
