// Throughput of parse_trace + extract_metrics on a large trace, against a plain JSON parse of
// the same file by Python's json module.
//
//   trace_engine_bench [--size MB] [--runs N] [--trace FILE.json[.gz]]
//
// The large trace is a recorded one repeated to the wanted size, written to a temporary file
// for Python and removed afterwards. Each series parses it N times in this process: the first
// run pays for fresh memory, later ones reuse what the allocator kept. The second series keeps
// all freed memory in the process, so that those runs measure the reading alone.

#include <trace_engine/insights.hpp>
#include <trace_engine/parser.hpp>

#include <fmt/format.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Processor time of this process (all threads) or of its finished children, in seconds. On a
// busy machine it shows the work done where wall time shows mostly the wait for a processor.
double cpu_seconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

std::string read_trace_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  std::string data = bytes.str();
  if (data.size() < 2 || data[0] != '\x1f' || data[1] != '\x8b') return data;
  z_stream stream{};
  inflateInit2(&stream, 16 + MAX_WBITS);
  std::string text;
  std::vector<char> buffer(1 << 20);
  stream.next_in = reinterpret_cast<Bytef*>(data.data());
  stream.avail_in = static_cast<uInt>(data.size());
  int status = Z_OK;
  while (status == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(buffer.data());
    stream.avail_out = static_cast<uInt>(buffer.size());
    status = inflate(&stream, Z_NO_FLUSH);
    text.append(buffer.data(), buffer.size() - stream.avail_out);
  }
  inflateEnd(&stream);
  if (status != Z_STREAM_END) throw std::runtime_error("cannot decompress " + path);
  return text;
}

// The events of a recorded array trace, repeated until the text reaches `bytes`.
std::string repeat_to_size(const std::string& trace, std::size_t bytes) {
  const std::size_t open = trace.find('[');
  const std::size_t close = trace.rfind(']');
  if (open == std::string::npos || close == std::string::npos || close <= open + 1)
    throw std::runtime_error("the trace must be a non-empty JSON array of events");
  const std::string_view events(trace.data() + open + 1, close - open - 1);
  std::string text = "[";
  text.reserve(bytes + trace.size());
  while (text.size() < bytes) {
    if (text.size() > 1) text += ',';
    text += events;
  }
  return text + "]";
}

struct Series {
  std::vector<double> seconds;
  std::vector<double> cpu;
  std::size_t events = 0;
  std::size_t requests = 0;
};

Series measure(const std::string& text, int runs) {
  Series series;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    const double cpu_start = cpu_seconds(RUSAGE_SELF);
    auto events = trace_engine::parse_trace(text);
    if (!events) throw std::runtime_error("parse_trace failed: " + events.error());
    trace_engine::TraceMetrics metrics = trace_engine::extract_metrics(*events);
    series.seconds.push_back(seconds_since(start));
    series.cpu.push_back(cpu_seconds(RUSAGE_SELF) - cpu_start);
    series.events = events->size();
    series.requests = metrics.network_requests.size();
  }
  return series;
}

struct Python {
  double seconds;
  double cpu;
};

void report(const char* label, const Series& series, double megabytes, const Python& python) {
  auto line = [&](const char* what, double seconds, double cpu) {
    fmt::print("  {:<11} {:7.3f} s {:6.0f} MB/s {:5.1f}x Python | cpu {:6.3f} s {:5.1f}x Python\n", what,
               seconds, megabytes / seconds, python.seconds / seconds, cpu, python.cpu / cpu);
  };
  fmt::print("{}\n", label);
  line("first run", series.seconds.front(), series.cpu.front());
  if (series.seconds.size() < 2) return;
  // The median of the later runs, by wall time.
  std::vector<std::size_t> later(series.seconds.size() - 1);
  for (std::size_t i = 0; i < later.size(); ++i) later[i] = i + 1;
  std::sort(later.begin(), later.end(),
            [&](std::size_t a, std::size_t b) { return series.seconds[a] < series.seconds[b]; });
  const std::size_t median = later[later.size() / 2];
  line("later runs", series.seconds[median], series.cpu[median]);
  fmt::print("  ({} later runs; best {:.0f} MB/s)\n", later.size(),
             megabytes / series.seconds[later.front()]);
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t megabytes = 200;
  int runs = 5;
  std::string source = RECORDED_TRACE;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--size")
      megabytes = std::stoul(argv[i + 1]);
    else if (flag == "--runs")
      runs = std::max(1, std::stoi(argv[i + 1]));
    else if (flag == "--trace")
      source = argv[i + 1];
  }

  const std::string text = repeat_to_size(read_trace_text(source), megabytes * 1000 * 1000);
  const double size_mb = static_cast<double>(text.size()) / 1e6;
  const auto file = std::filesystem::temp_directory_path() /
                    fmt::format("trace_engine_bench_{}.json", static_cast<long>(getpid()));
  std::ofstream(file, std::ios::binary) << text;

  const std::string python =
      fmt::format("python3 -c 'import json,sys; json.load(open(sys.argv[1]))' '{}'", file.string());
  const auto python_start = Clock::now();
  const int python_status = std::system(python.c_str());
  const Python python_run{seconds_since(python_start), cpu_seconds(RUSAGE_CHILDREN)};
  std::filesystem::remove(file);
  if (python_status != 0) {
    fmt::print(stderr, "python3 failed ({})\n", python_status);
    return 1;
  }

  const Series fresh = measure(text, runs);
  // Keep freed memory in the process from here on.
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  const Series kept = measure(text, runs);

  fmt::print("trace: {} repeated to {:.1f} MB: {} events, {} requests; {} threads available\n", source,
             size_mb, fresh.events, fresh.requests, std::thread::hardware_concurrency());
  fmt::print("python3 json.load: {:.3f} s, {:.0f} MB/s | cpu {:.3f} s\n", python_run.seconds,
             size_mb / python_run.seconds, python_run.cpu);
  report("parse_trace + extract_metrics, default allocator:", fresh, size_mb, python_run);
  report("parse_trace + extract_metrics, freed memory kept in the process:", kept, size_mb, python_run);
}
