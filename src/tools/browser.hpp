#pragma once
// The process-wide browser manager: Chrome found at start-up, the browser tools built on the
// first browser tool call and kept for the rest of the run.

#include <browser_tools/dispatcher.hpp>
#include <cdp_client/browser.hpp>
#include <common/async_mutex.hpp>

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace corvane_client::tools::browser {

class BrowserManager {
 public:
  // Looks for Chrome along the search path and logs the outcome. Launches nothing.
  static BrowserManager create();

  const std::optional<std::filesystem::path>& chrome_path() const { return chrome_path_; }

  // The one dispatcher, launching Chrome and discovering its pages on the first call; or the
  // reason it cannot be built. A failed or abandoned build is tried again by the next call.
  boost::asio::awaitable<std::expected<const browser_tools::BrowserDispatcher*, std::string>> dispatcher()
      const;

  // Ends the Chrome the dispatcher drives, if one was launched, and removes its profile: the
  // client is closing. Any thread; a Chrome still being launched ends with the process.
  void end_chrome() const;

 private:
  // Held for the whole of every dispatcher() call, so concurrent first calls build once.
  struct Cell {
    common::AsyncMutex init_lock;
    std::optional<browser_tools::BrowserDispatcher> dispatcher_cell;
    std::mutex launched_lock;
    std::weak_ptr<cdp_client::Browser> launched;  // owned by the dispatcher's context
  };

  explicit BrowserManager(std::optional<std::filesystem::path> chrome_path);
  boost::asio::awaitable<std::expected<browser_tools::BrowserDispatcher, std::string>> build_dispatcher()
      const;

  std::optional<std::filesystem::path> chrome_path_;
  std::unique_ptr<Cell> cell_ = std::make_unique<Cell>();
};

}  // namespace corvane_client::tools::browser

namespace corvane_client::tools {

// Set once at start-up before any other thread exists; only read afterwards.
inline std::unique_ptr<browser::BrowserManager> BROWSER;

}  // namespace corvane_client::tools
