#include <browser_tools/dispatcher.hpp>
#include <browser_tools/dispatcher/helpers.hpp>
#include <browser_tools/dispatcher/lighthouse.hpp>

#include <common/captured_run.hpp>
#include <common/system_error.hpp>
#include <common/utf8.hpp>

#include <fmt/format.h>

#include <sys/wait.h>

#include <string_view>
#include <vector>

namespace browser_tools {

using namespace dispatcher;

namespace {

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
  // names that directory. No time limit; a cancelled call lets it run on.
  common::CaptureOptions options{.abandoned = common::CaptureOptions::Abandoned::left_running};
  const auto outcome = co_await common::run_captured("lighthouse", lighthouse_arguments(url, p.categories),
                                                     std::move(options));
  if (!outcome) {
    co_return fmt::format("Failed to run lighthouse: {}", common::system_error_text(outcome.error().error));
  }
  if (!WIFEXITED(outcome->wait_status) || WEXITSTATUS(outcome->wait_status) != 0) {
    co_return fmt::format("Lighthouse failed: {}", common::utf8::decode_lossy(outcome->err.bytes));
  }
  std::string report_text = common::utf8::decode_lossy(outcome->out.bytes);
  const auto report = nlohmann::json::parse(report_text, nullptr, false);
  if (report.is_discarded()) co_return report_text;
  co_return score_lines(report);
}

}  // namespace browser_tools
