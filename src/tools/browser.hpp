#pragma once
// The process-wide browser manager: Chrome found at start-up, the browser tools built on demand.

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace corvane_client::tools::browser {

// Stand-in for the browser tools' dispatcher until they are linked in; never built meanwhile.
class BrowserDispatcher {
 public:
  boost::asio::awaitable<std::expected<nlohmann::json, std::string>> dispatch(
      std::string_view tool_name, std::string_view parameters_json) const;
};

class BrowserManager {
 public:
  // Looks for Chrome along the search path (then in the working directory) and logs the outcome.
  static BrowserManager create();

  const std::optional<std::filesystem::path>& chrome_path() const { return chrome_path_; }

  // The dispatcher every browser tool call goes through, or the reason there is none.
  boost::asio::awaitable<std::expected<std::shared_ptr<BrowserDispatcher>, std::string>> dispatcher() const;

 private:
  explicit BrowserManager(std::optional<std::filesystem::path> chrome_path);
  std::optional<std::filesystem::path> chrome_path_;
};

}  // namespace corvane_client::tools::browser

namespace corvane_client::tools {

// Set once at start-up before any other thread exists; only read afterwards.
inline std::unique_ptr<browser::BrowserManager> BROWSER;

}  // namespace corvane_client::tools
