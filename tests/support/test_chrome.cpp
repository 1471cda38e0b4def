/*
 * Launches the browser through cdp_client and keeps its handle for stop; a failed launch returns
 * the error and leaves browser_ unchanged.
 */
#include "test_chrome.hpp"

#include <common/search_path.hpp>

#include <chrono>
#include <utility>

namespace corvane_test {

boost::asio::awaitable<cdp_client::CdpResult<void>> TestChrome::launch(cdp_client::LaunchConfig config) {
  if (!config.executable_path)
    config.executable_path = common::find_on_search_path("chromium").value_or("").string();
  config.temp_profile = true;
  auto browser = co_await cdp_client::Browser::launch(std::move(config));
  if (!browser) co_return std::unexpected(std::move(browser.error()));
  browser_ = std::move(*browser);
  co_return cdp_client::CdpResult<void>{};
}

// browser_ stays set, so browser() still gives the handle afterwards and the destructor calls stop
// on it again.
void TestChrome::stop() {
  // SIGTERM first: Chrome then ends its own helper processes.
  if (browser_) browser_->stop(std::chrono::seconds(10));
}

}  // namespace corvane_test
