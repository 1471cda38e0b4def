#pragma once
// Chromium for a test: the chromium along PATH (scripts/with-test-env puts its wrapper there) on
// a temporary profile, stopped with every process it started when the test is done with it. The
// DevTools client itself never stops Chrome.

#include <cdp_client/browser.hpp>

#include <boost/asio/awaitable.hpp>

#include <memory>

namespace corvane_test {

class TestChrome {
 public:
  TestChrome() = default;
  TestChrome(const TestChrome&) = delete;
  TestChrome& operator=(const TestChrome&) = delete;
  ~TestChrome() { stop(); }

  // Launches Chrome as `config` asks, on the chromium along PATH unless it names another
  // executable, always with a temporary profile.
  boost::asio::awaitable<cdp_client::CdpResult<void>> launch(cdp_client::LaunchConfig config = {});
  // Ends Chrome through its handle, whose thread reaps it; nothing when none was launched.
  void stop();

  const std::shared_ptr<cdp_client::Browser>& browser() const { return browser_; }

 private:
  std::shared_ptr<cdp_client::Browser> browser_;
};

}  // namespace corvane_test
