// Speed of the blocking local tools against the programs a user would reach for instead,
// measured in the same run on the same data:
//   glob "**/*.nomatch" over 200,000 files   vs  find DIR -name '*.nomatch'   (goal: <= 1.2x)
//   file_read of a 200 MB file, whole        vs  nl -ba FILE > /dev/null      (goal: >= 400 MB/s, not slower)
//   ripgrep, a search of about one second     vs  the same rg command line     (goal: < 10% overhead)
// The file_read figure includes reading the file, checking it is UTF-8, numbering and escaping.
// Usage: local_tools_bench [WORK_DIR]   (data is generated there once and reused)

#include "tools/file_ops.hpp"
#include "tools/search.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace fs = std::filesystem;
using namespace corvane_client::tools;

namespace {

// Wall-clock and processor time (user and system, this process and its reaped children).
struct Cost {
  double wall = 1e300, self_cpu = 1e300, children_cpu = 1e300;
  double cpu() const { return self_cpu + children_cpu; }
};

double cpu_seconds(int who) {
  rusage usage;
  ::getrusage(who, &usage);
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

Cost measure(const std::function<void()>& body) {
  const double self = cpu_seconds(RUSAGE_SELF), children = cpu_seconds(RUSAGE_CHILDREN);
  const auto start = std::chrono::steady_clock::now();
  body();
  return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
          cpu_seconds(RUSAGE_SELF) - self, cpu_seconds(RUSAGE_CHILDREN) - children};
}

// The least of each figure over `runs` runs, after one warm-up run. The machine this was
// written on was shared: minimum times are the steadiest, processor times steadier still.
Cost best_of(int runs, const std::function<void()>& body) {
  body();
  Cost best;
  for (int i = 0; i < runs; ++i) {
    const Cost cost = measure(body);
    best = {std::min(best.wall, cost.wall), std::min(best.self_cpu, cost.self_cpu),
            std::min(best.children_cpu, cost.children_cpu)};
  }
  return best;
}

void shell(const std::string& command) {
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

void require(const Outcome& outcome) {
  if (!outcome) throw std::runtime_error(outcome.error());
}

// 20 x 10 directories of 1,000 files each.
fs::path glob_tree(const fs::path& work) {
  const fs::path root = work / "tree";
  if (fs::exists(root / ".complete")) return root;
  fs::remove_all(root);
  for (int a = 0; a < 20; ++a)
    for (int b = 0; b < 10; ++b) {
      const fs::path dir = root / fmt::format("d{:02}", a) / fmt::format("s{}", b);
      fs::create_directories(dir);
      for (int f = 0; f < 1000; ++f) std::ofstream(dir / fmt::format("file{:04}.txt", f));
    }
  std::ofstream(root / ".complete");
  return root;
}

// About 200 MB of short lines, a few of them with a rare word that the ripgrep search finds.
fs::path text_file(const fs::path& work) {
  const fs::path file = work / "lines.txt";
  if (fs::exists(file) && fs::file_size(file) >= 200'000'000) return file;
  std::ofstream out(file, std::ios::binary);
  std::string line;
  for (std::uint64_t i = 0, size = 0; size < 200'000'000; ++i) {
    line = fmt::format("line {} of the\ttext, value={}{}\n", i, i * 7919 % 100003,
                       i % 1'000'003 == 0 ? " zebra42quartz" : "");
    out << line;
    size += line.size();
  }
  return file;
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path work =
      argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "corvane-local-tools-bench";
  fs::create_directories(work);

  const fs::path tree = glob_tree(work);
  const auto glob_params = nlohmann::json{{"pattern", "**/*.nomatch"}, {"path", tree.string()}}.dump();
  const Cost glob = best_of(5, [&] { require(search::glob_files(glob_params)); });
  const Cost find = best_of(5, [&] { shell("find " + quoted(tree) + " -name '*.nomatch' > /dev/null"); });
  fmt::print(
      "glob **/*.nomatch over 200,000 files: {:.0f} ms (cpu {:.0f} ms); find: {:.0f} ms (cpu {:.0f} ms); "
      "ratio {:.2f}, cpu {:.2f} (goal <= 1.2)\n",
      glob.wall * 1e3, glob.cpu() * 1e3, find.wall * 1e3, find.cpu() * 1e3, glob.wall / find.wall,
      glob.cpu() / find.cpu());

  const fs::path file = text_file(work);
  const double megabytes = static_cast<double>(fs::file_size(file)) / 1e6;
  const auto read_params = nlohmann::json{{"file_path", file.string()}}.dump();
  const Cost read = best_of(3, [&] { require(file_ops::file_read(read_params)); });
  const Cost nl = best_of(3, [&] { shell("nl -ba " + quoted(file) + " > /dev/null"); });
  fmt::print(
      "file_read of {:.0f} MB, whole: {:.0f} ms = {:.0f} MB/s (cpu {:.0f} ms = {:.0f} MB/s; goal >= 400); "
      "nl -ba: {:.0f} ms = {:.0f} MB/s (cpu {:.0f} ms = {:.0f} MB/s)\n",
      megabytes, read.wall * 1e3, megabytes / read.wall, read.cpu() * 1e3, megabytes / read.cpu(),
      nl.wall * 1e3, megabytes / nl.wall, nl.cpu() * 1e3, megabytes / nl.cpu());

  // A regular expression without literal shortcuts that matches nowhere, so that rg scans every
  // line. The two are timed alternately, so that a change of machine load hits both alike; the
  // tool's own processor time is what it spends besides rg's.
  const std::string pattern = R"((?:\w+\s){2}\d+\s\w+\s\w+\t\w+,\s\w+=\d+\s\w*q)";
  const auto rg_params = nlohmann::json{{"pattern", pattern}, {"path", file.string()}}.dump();
  const std::string rg_command = "rg --max-count=100 --line-number --no-heading --color=never -- '" +
                                 pattern + "' " + quoted(file) + " < /dev/null > /dev/null";
  Cost tool, direct;
  for (int i = 0; i < 7; ++i) {
    const Cost t = measure([&] { require(search::ripgrep_search(rg_params)); });
    const Cost d = measure([&] { shell(rg_command + " || [ $? = 1 ]"); });
    tool = {std::min(tool.wall, t.wall), std::min(tool.self_cpu, t.self_cpu),
            std::min(tool.children_cpu, t.children_cpu)};
    direct = {std::min(direct.wall, d.wall), 0, std::min(direct.children_cpu, d.children_cpu)};
  }
  fmt::print(
      "ripgrep: tool {:.0f} ms, rg alone {:.0f} ms: {:+.1f}% wall; tool's own cpu {:.1f} ms = {:.2f}% of "
      "rg's {:.0f} ms (goal < 10%)\n",
      tool.wall * 1e3, direct.wall * 1e3, (tool.wall / direct.wall - 1) * 100, tool.self_cpu * 1e3,
      tool.self_cpu / tool.children_cpu * 100, tool.children_cpu * 1e3);
}
