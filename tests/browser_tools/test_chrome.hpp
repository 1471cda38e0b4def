#pragma once
// Chrome for the tests: launched through the DevTools client with the given start pages, and
// stopped when the test ends (the client itself never stops Chrome).

#include "eventually.hpp"

#include <cdp_client/browser.hpp>
#include <cdp_client/target.hpp>
#include <common/search_path.hpp>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>

#include <memory>
#include <string>
#include <vector>

struct TestChrome {
  std::shared_ptr<cdp_client::Browser> browser;
  ~TestChrome() {
    if (!browser) return;
    ::kill(browser->pid(), SIGKILL);
    ::waitpid(browser->pid(), nullptr, 0);
  }
};

// Launches Chrome showing `urls` (one tab each) and waits until Chrome lists that many pages.
inline boost::asio::awaitable<void> launch_chrome(TestChrome& chrome, std::vector<std::string> urls) {
  cdp_client::LaunchConfig config;
  config.executable_path = common::find_on_search_path("chromium").value_or("").string();
  config.temp_profile = true;
  config.extra_args = urls;
  auto browser = co_await cdp_client::Browser::launch(config);
  if (!browser) {
    ADD_FAILURE() << "launch failed: " << browser.error().text();
    co_return;
  }
  chrome.browser = *browser;
  const cdp_client::BrowserSession session{chrome.browser->connection()};
  const bool listed = co_await corvane_test::eventually([&]() -> boost::asio::awaitable<bool> {
    auto targets = co_await cdp_client::target::get_targets(session);
    std::size_t pages = 0;
    if (targets)
      for (const auto& target : *targets)
        pages += target.type == "page" && target.url.starts_with("http://127.0.0.1");
    co_return pages == urls.size();
  });
  EXPECT_TRUE(listed) << "Chrome did not open its start pages";
}
