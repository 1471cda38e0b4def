#include <browser_tools/dispatcher.hpp>
#include <browser_tools/dispatcher/helpers.hpp>
#include <browser_tools/dispatcher/lighthouse.hpp>

#include <common/system_error.hpp>
#include <common/utf8.hpp>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/readable_pipe.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/process/v2/environment.hpp>
#include <boost/process/v2/process.hpp>
#include <boost/process/v2/stdio.hpp>
#include <fmt/format.h>

#include <expected>
#include <string_view>
#include <vector>

namespace browser_tools {

using namespace dispatcher;
namespace asio = boost::asio;
namespace bp = boost::process::v2;

namespace {

struct ChildOutcome {
  int exit_code = 0;
  std::string out;
  std::string err;
};

asio::awaitable<std::string> read_to_end(asio::readable_pipe& pipe) {
  std::string data;
  co_await asio::async_read(pipe, asio::dynamic_buffer(data), asio::as_tuple(asio::use_awaitable));
  co_return data;
}

// Runs the program with an empty standard input and both outputs captured whole; no time
// limit. The error is the operating system's, from starting or waiting.
asio::awaitable<std::expected<ChildOutcome, boost::system::error_code>> run_to_end(
    const bp::filesystem::path& program, const std::vector<std::string>& args) {
  using namespace asio::experimental::awaitable_operators;
  const auto executor = co_await asio::this_coro::executor;
  asio::readable_pipe out(executor), err(executor);
  boost::system::error_code error;
  bp::process child = bp::default_process_launcher()(executor, error, program, args,
                                                     bp::process_stdio{nullptr, out, err});
  if (error) co_return std::unexpected(error);
  // A cancelled call leaves the child running: the handle lets go of it instead of killing it.
  struct LetGo {
    bp::process& child;
    ~LetGo() { child.detach(); }
  } let_go{child};
  ChildOutcome outcome;
  auto both = read_to_end(out) && read_to_end(err);
  std::tie(outcome.out, outcome.err) = co_await std::move(both);
  auto [wait_error, exit_code] = co_await child.async_wait(asio::as_tuple(asio::use_awaitable));
  if (wait_error) co_return std::unexpected(wait_error);
  outcome.exit_code = exit_code;
  co_return outcome;
}

std::vector<std::string> lighthouse_arguments(const std::string& url,
                                              const std::vector<std::string>& categories) {
  std::vector<std::string> args{url, "--output=json", "--quiet", "--chrome-flags=--headless"};
  if (!categories.empty()) {
    args.push_back(fmt::format("--only-categories={}", fmt::join(categories, ",")));
  }
  return args;
}

// One "  key: NN%" line per category, by key; a score that is not a number counts as 0.
std::string score_lines(const nlohmann::json& report) {
  std::string text = "Lighthouse Results:\n";
  const auto categories = report.is_object() ? report.find("categories") : report.end();
  if (categories == report.end() || !categories->is_object()) return text;
  for (const auto& [key, category] : categories->items()) {
    const auto score = category.is_object() ? category.find("score") : category.end();
    const double value = score != category.end() && score->is_number() ? score->get<double>() : 0;
    text += fmt::format("  {}: {:.0f}%\n", key, value * 100);
  }
  return text;
}

}  // namespace

boost::asio::awaitable<std::string> BrowserDispatcher::lighthouse_audit(
    params::LighthouseAuditParams p) const {
  std::string url;
  if (p.url) {
    url = *p.url;
  } else {
    auto ctx = co_await context->lock();
    // The URL the page was discovered or opened with, not where it is now.
    const PageState* page = ctx->selected_page();
    url = page ? page->page.url : std::string(lighthouse::DEFAULT_AUDIT_URL);
  }

  bp::filesystem::path program = bp::environment::find_executable("lighthouse");
  if (program.empty()) program = "lighthouse";  // left to the operating system to refuse
  const std::vector<std::string> args = lighthouse_arguments(url, p.categories);
  const auto outcome = co_await run_to_end(program, args);
  if (!outcome) {
    co_return fmt::format("Failed to run lighthouse: {}",
                          common::system_error_text(outcome.error().value()));
  }
  if (outcome->exit_code != 0) {
    co_return fmt::format("Lighthouse failed: {}", common::utf8::decode_lossy(outcome->err));
  }
  std::string report_text = common::utf8::decode_lossy(outcome->out);
  const auto report = nlohmann::json::parse(report_text, nullptr, false);
  if (report.is_discarded()) co_return report_text;
  co_return score_lines(report);
}

}  // namespace browser_tools
