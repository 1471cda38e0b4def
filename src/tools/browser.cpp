#include "tools/browser.hpp"

#include "common/log.hpp"

#include <fmt/format.h>

#include <chrono>

namespace corvane_client::tools::browser {
namespace {

constexpr std::string_view LOG_TARGET = "corvane_client::tools::browser";

// Time Chrome is given to close its windows and write its profile before it is killed.
constexpr std::chrono::seconds CHROME_STOP_GRACE{2};

}  // namespace

BrowserManager::BrowserManager(std::optional<std::filesystem::path> chrome_path)
    : chrome_path_(std::move(chrome_path)) {}

BrowserManager BrowserManager::create() {
  auto path = cdp_client::find_chrome(cdp_client::ChromeChannel::Stable);
  if (path)
    common::log::info(LOG_TARGET, "Chrome detected — browser tools enabled", {{"path", path->string()}});
  else
    common::log::info(LOG_TARGET, "Chrome not detected — browser tools disabled");
  return BrowserManager(std::move(path));
}

boost::asio::awaitable<std::expected<const browser_tools::BrowserDispatcher*, std::string>>
BrowserManager::dispatcher() const {
  const auto guard = co_await cell_->init_lock.lock();
  auto& cell = cell_->dispatcher_cell;
  if (!cell) {
    auto built = co_await build_dispatcher();
    if (!built) co_return std::unexpected(std::move(built.error()));
    cell.emplace(std::move(*built));
  }
  co_return &*cell;
}

boost::asio::awaitable<std::expected<browser_tools::BrowserDispatcher, std::string>>
BrowserManager::build_dispatcher() const {
  if (!chrome_path_) co_return std::unexpected(std::string("Chrome not detected on this client"));
  cdp_client::LaunchConfig config;
  config.executable_path = chrome_path_->string();
  config.headless = false;  // a visible window the user can watch
  config.temp_profile = true;
  config.ignore_certificate_errors = false;
  config.enable_extensions = false;
  config.channel = cdp_client::ChromeChannel::Stable;
  auto browser = co_await cdp_client::Browser::launch(std::move(config));
  if (!browser) co_return std::unexpected(fmt::format("Failed to launch Chrome: {}", browser.error()));
  {
    std::lock_guard lock(cell_->launched_lock);
    cell_->launched = *browser;
  }
  auto context = co_await browser_tools::BrowserContext::create(std::move(*browser));
  if (!context)
    co_return std::unexpected(fmt::format("Failed to initialize browser context: {}", context.error()));
  co_return browser_tools::BrowserDispatcher(
      std::make_shared<browser_tools::Locked<browser_tools::BrowserContext>>(std::move(*context)));
}

void BrowserManager::end_chrome() const {
  std::shared_ptr<cdp_client::Browser> browser;
  {
    std::lock_guard lock(cell_->launched_lock);
    browser = cell_->launched.lock();
  }
  if (browser) browser->stop(CHROME_STOP_GRACE);
}

}  // namespace corvane_client::tools::browser
