#include <browser_tools/dispatcher.hpp>
#include <browser_tools/dispatcher/helpers.hpp>
#include <browser_tools/dispatcher/lighthouse.hpp>

#include <common/child_process.hpp>
#include <common/search_path.hpp>
#include <common/system_error.hpp>
#include <common/unique_fd.hpp>
#include <common/utf8.hpp>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/readable_pipe.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include <sys/wait.h>

#include <cerrno>
#include <expected>
#include <filesystem>
#include <string_view>
#include <vector>

namespace browser_tools {

using namespace dispatcher;
namespace asio = boost::asio;

namespace {

struct ChildOutcome {
  int wait_status = 0;
  std::string out;
  std::string err;
};

asio::awaitable<std::string> read_to_end(asio::readable_pipe& pipe) {
  std::string data;
  co_await asio::async_read(pipe, asio::dynamic_buffer(data), asio::as_tuple(asio::use_awaitable));
  co_return data;
}

// Runs the program with an empty standard input and both outputs captured whole; no time
// limit. A cancelled call lets the child run on; it is reaped when it exits. The error is the
// operating system's errno, from starting or waiting.
asio::awaitable<std::expected<ChildOutcome, int>> run_to_end(const std::filesystem::path& program,
                                                             const std::vector<std::string>& args) {
  using namespace asio::experimental::awaitable_operators;
  auto out_ends = common::make_pipe();
  if (!out_ends) co_return std::unexpected(out_ends.error());
  auto err_ends = common::make_pipe();
  if (!err_ends) co_return std::unexpected(err_ends.error());
  const auto child = common::ChildProcess::start(program.string(), args,
                                                 {.stdin_fd = common::ChildOptions::null_device,
                                                  .stdout_fd = out_ends->write.get(),
                                                  .stderr_fd = err_ends->write.get()});
  out_ends->write.reset();
  err_ends->write.reset();
  if (!child) co_return std::unexpected(child.error());

  const auto executor = co_await asio::this_coro::executor;
  asio::readable_pipe out(executor, out_ends->read.release()), err(executor, err_ends->read.release());
  ChildOutcome outcome;
  std::tie(outcome.out, outcome.err) = co_await (read_to_end(out) && read_to_end(err));
  const auto status = co_await child->async_wait();
  if (!status) co_return std::unexpected(status.error());
  outcome.wait_status = *status;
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

  // Only along the search path: a `lighthouse` in the working directory runs only when PATH
  // names that directory.
  const auto program = common::find_on_search_path("lighthouse");
  std::expected<ChildOutcome, int> outcome = std::unexpected(ENOENT);
  if (program) outcome = co_await run_to_end(*program, lighthouse_arguments(url, p.categories));
  if (!outcome) {
    co_return fmt::format("Failed to run lighthouse: {}", common::system_error_text(outcome.error()));
  }
  if (!WIFEXITED(outcome->wait_status) || WEXITSTATUS(outcome->wait_status) != 0) {
    co_return fmt::format("Lighthouse failed: {}", common::utf8::decode_lossy(outcome->err));
  }
  std::string report_text = common::utf8::decode_lossy(outcome->out);
  const auto report = nlohmann::json::parse(report_text, nullptr, false);
  if (report.is_discarded()) co_return report_text;
  co_return score_lines(report);
}

}  // namespace browser_tools
