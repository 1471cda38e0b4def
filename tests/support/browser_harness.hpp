#pragma once
// A real Chromium launched as the browser manager launches it (visible window, temporary
// profile, extensions disabled), with the browser context and dispatcher built on it. Run the
// tests under scripts/with-test-env.

#include "async_loop.hpp"
#include "eventually.hpp"
#include "test_chrome.hpp"

#include <browser_tools/dispatcher.hpp>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace browser_tools_test {

using corvane_test::eventually;

class BrowserHarness {
 public:
  BrowserHarness();
  ~BrowserHarness();

  // Runs a coroutine on the harness's threads and waits for its result.
  template <class T>
  T run(boost::asio::awaitable<T> task) {
    return loop_.run(std::move(task));
  }

  // The dispatcher's answer: the JSON result or the error text.
  std::expected<nlohmann::json, std::string> dispatch(std::string_view tool, std::string_view params = "{}");
  // The "text" of a successful answer; a failed one fails the test and gives its error.
  std::string text(std::string_view tool, std::string_view params = "{}");

  // Navigates the selected page through a copy of its handle (the recorded URL stays) and
  // waits until the new document is loaded and painted.
  void navigate(const std::string& url);
  // Waits until the selected page's document is loaded and painted, so that input reaches it.
  void wait_until_shown(const std::string& what);
  nlohmann::json evaluate(const std::string& expression);
  // Leaves the context without a selected page.
  void deselect_page();

  browser_tools::BrowserDispatcher& dispatcher() { return *dispatcher_; }

 private:
  cdp_client::CdpPage selected_page();

  corvane_test::Loop loop_{4};
  corvane_test::TestChrome chrome_;
  std::optional<browser_tools::BrowserDispatcher> dispatcher_;
};

}  // namespace browser_tools_test
