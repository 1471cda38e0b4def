#include "tools/search.hpp"

#include "common/captured_run.hpp"
#include "common/record.hpp"
#include "common/system_error.hpp"
#include "common/utf8.hpp"
#include "tools/glob_pattern.hpp"
#include "tools/json_output.hpp"

#include <sys/wait.h>

#include <algorithm>
#include <cstddef>

namespace corvane_client::tools::search {

constexpr std::size_t MAX_GLOB_RESULTS = 1000;

std::string default_path() { return "."; }

struct RipgrepParams {
  std::string pattern;
  std::string path;
  std::string glob;
  bool case_insensitive = false;
};

struct GlobParams {
  std::string pattern;
  std::string path;
};

}  // namespace corvane_client::tools::search

template <>
struct common::record::Traits<corvane_client::tools::search::RipgrepParams> {
  using P = corvane_client::tools::search::RipgrepParams;
  static constexpr std::string_view NAME = "RipgrepParams";
  static auto fields() {
    return std::tuple{required("pattern", &P::pattern),
                      defaulted("path", &P::path, corvane_client::tools::search::default_path()),
                      defaulted("glob", &P::glob, std::string{}),
                      defaulted("case_insensitive", &P::case_insensitive, false)};
  }
};

template <>
struct common::record::Traits<corvane_client::tools::search::GlobParams> {
  using P = corvane_client::tools::search::GlobParams;
  static constexpr std::string_view NAME = "GlobParams";
  static auto fields() {
    return std::tuple{required("pattern", &P::pattern),
                      defaulted("path", &P::path, corvane_client::tools::search::default_path())};
  }
};

namespace corvane_client::tools::search {

namespace {

// Lines end at a line feed; the last needs none, and no empty line follows a final one.
std::size_t count_lines(std::string_view text) {
  const auto feeds = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  return feeds + (!text.empty() && text.back() != '\n' ? 1 : 0);
}

// `path` in front of `pattern`, except that "." alone leaves the pattern as it is.
std::string full_glob_pattern(std::string_view path, std::string_view pattern) {
  if (path == ".") return std::string(pattern);
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  std::string full;
  full.reserve(path.size() + 1 + pattern.size());
  full.append(path).append("/").append(pattern);
  return full;
}

}  // namespace

Outcome ripgrep_search(std::string_view parameters_json) {
  auto params = common::record::read<RipgrepParams>(parameters_json);
  if (!params) return std::unexpected("Invalid params: " + params.error().text());

  std::vector<std::string> args = {"--max-count=100", "--line-number", "--no-heading", "--color=never"};
  if (params->case_insensitive) args.push_back("-i");
  if (!params->glob.empty()) args.insert(args.end(), {"--glob", params->glob});
  // After "--" a pattern or path that begins with "-" is searched for, never read as an option.
  args.insert(args.end(), {"--", params->pattern, params->path});

  const auto cannot_run = [](int error) {
    return std::unexpected("Failed to run rg: " + common::system_error_text(error) +
                           ". Is ripgrep installed?");
  };
  auto finished = common::run_captured_blocking("rg", std::move(args));
  if (!finished) return cannot_run(finished.error().error);
  const int status = finished->wait_status;
  if (!WIFEXITED(status) || (WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != 1))
    return std::unexpected("rg failed: " + common::utf8::decode_lossy(finished->err.bytes));

  const std::string matches = common::utf8::decode_lossy(finished->out.bytes);
  nlohmann::json output = {
      {"match_count", count_lines(matches)},
      {"matches", common::utf8::trim(matches)},
  };
  return output_text(output);
}

Outcome glob_files(std::string_view parameters_json, std::stop_token stop) {
  auto params = common::record::read<GlobParams>(parameters_json);
  if (!params) return std::unexpected("Invalid params: " + params.error().text());

  auto pattern = glob::GlobPattern::compile(full_glob_pattern(params->path, params->pattern));
  if (!pattern) return std::unexpected("Invalid glob pattern: " + pattern.error().text());

  nlohmann::json files = nlohmann::json::array();
  pattern->for_each_match(
      [&](const std::string& path) {
        files.push_back(common::utf8::decode_lossy(path));
        return files.size() < MAX_GLOB_RESULTS;
      },
      std::move(stop));
  nlohmann::json output = {{"count", files.size()}, {"files", std::move(files)}};
  return output_text(output);
}

}  // namespace corvane_client::tools::search
