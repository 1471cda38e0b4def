#include "tools/browser.hpp"

#include "common/log.hpp"

#include <unistd.h>

#include <array>
#include <cstdlib>
#include <system_error>

namespace corvane_client::tools::browser {
namespace {

constexpr std::string_view log_target = "corvane_client::tools::browser";
constexpr std::array<std::string_view, 5> chrome_names = {
    "google-chrome-stable", "google-chrome", "chrome", "chromium-browser", "chromium"};

std::optional<std::filesystem::path> find_on_search_path(std::string_view name) {
  const char* path = std::getenv("PATH");
  if (!path) return std::nullopt;
  std::string_view dirs = path;
  while (true) {
    const auto colon = dirs.find(':');
    const auto dir = dirs.substr(0, colon);
    if (!dir.empty()) {
      auto candidate = std::filesystem::path(dir) / name;
      std::error_code ec;
      if (std::filesystem::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0)
        return candidate;
    }
    if (colon == std::string_view::npos) return std::nullopt;
    dirs.remove_prefix(colon + 1);
  }
}

// The first candidate found along the search path or, failing that, in the working directory.
std::optional<std::filesystem::path> find_chrome() {
  for (const auto name : chrome_names) {
    if (auto found = find_on_search_path(name)) return found;
    std::error_code ec;
    if (std::filesystem::exists(name, ec)) return std::filesystem::path(name);
  }
  return std::nullopt;
}

}  // namespace

BrowserManager::BrowserManager(std::optional<std::filesystem::path> chrome_path)
    : chrome_path_(std::move(chrome_path)) {}

BrowserManager BrowserManager::create() {
  auto path = find_chrome();
  if (path)
    common::log::info(log_target, "Chrome detected — browser tools enabled", {{"path", path->string()}});
  else
    common::log::info(log_target, "Chrome not detected — browser tools disabled");
  return BrowserManager(std::move(path));
}

boost::asio::awaitable<std::expected<std::shared_ptr<BrowserDispatcher>, std::string>>
BrowserManager::dispatcher() const {
  if (!chrome_path_) co_return std::unexpected(std::string("Chrome not detected on this client"));
  co_return std::unexpected(std::string("Browser tools are not built into this client yet"));
}

boost::asio::awaitable<std::expected<nlohmann::json, std::string>> BrowserDispatcher::dispatch(
    std::string_view tool_name, std::string_view) const {
  co_return std::unexpected("Unknown browser tool: " + std::string(tool_name));
}

}  // namespace corvane_client::tools::browser
