/*
 * Starts Chromium, builds a browser context and a dispatcher on it, and lets plain synchronous
 * test code drive their coroutines. Each call hands a coroutine to run, which blocks until its
 * result is there. Tool calls go through the dispatcher, while navigation and script evaluation
 * fetch the selected page anew and talk to it directly. The context is shared with the dispatcher
 * behind a lock, so changes to the selection are made while holding it.
 */
#include "browser_harness.hpp"

#include <browser_tools/dispatcher/helpers.hpp>

#include <gtest/gtest.h>

#include <stdexcept>

namespace browser_tools_test {

namespace asio = boost::asio;
using browser_tools::BrowserContext;
using browser_tools::Locked;

// The coroutine takes chrome as a parameter, not a capture, so its frame holds the reference
// itself and does not depend on the lambda object.
BrowserHarness::BrowserHarness() {
  auto context =
      run([](corvane_test::TestChrome& chrome) -> asio::awaitable<std::shared_ptr<Locked<BrowserContext>>> {
        if (auto launched = co_await chrome.launch(); !launched)
          throw std::runtime_error("Chromium did not start: " + launched.error().text());
        auto created = co_await BrowserContext::create(chrome.browser());
        if (!created) throw std::runtime_error("No browser context: " + created.error());
        co_return std::make_shared<Locked<BrowserContext>>(std::move(*created));
      }(chrome_));
  dispatcher_.emplace(std::move(context));
}

// Members are destroyed in reverse order, dispatcher_ first and loop_ last, so the loop has to be
// stopped by hand here.
BrowserHarness::~BrowserHarness() {
  chrome_.stop();
  loop_.stop();  // before the dispatcher and the browser its tasks use go
}

// The views need to stay valid only for this call, because run returns after the coroutine has
// finished.
std::expected<nlohmann::json, std::string> BrowserHarness::dispatch(std::string_view tool,
                                                                    std::string_view params) {
  return run(dispatcher_->dispatch(tool, params));
}

std::string BrowserHarness::text(std::string_view tool, std::string_view params) {
  const auto result = dispatch(tool, params);
  if (!result) {
    // This failure is not fatal: the test goes on with the error text as the result.
    ADD_FAILURE() << tool << " failed: " << result.error();
    return result.error();
  }
  return result->value("text", "<no text member>");
}

cdp_client::CdpPage BrowserHarness::selected_page() {
  auto page = run(browser_tools::dispatcher::helpers::selected_page_handle(*dispatcher_->context));
  if (!page) throw std::runtime_error("no page selected");
  return *page;
}

void BrowserHarness::navigate(const std::string& url) {
  auto page = selected_page();
  const auto navigated = run(page.navigate(url));
  // A fatal assertion leaves just this function, so the calling test continues after a failed
  // navigation, without the wait.
  ASSERT_TRUE(navigated) << navigated.error().text();
  wait_until_shown(url);
}

void BrowserHarness::wait_until_shown(const std::string& what) {
  // Chrome drops input that reaches a document before its first frame is shown, and still
  // answers the command with success: a test that clicks or types waits two animation frames.
  ASSERT_TRUE(eventually([&] { return evaluate("document.readyState") == "complete"; })) << what;
  // The flag sits on window, so a newly loaded document starts without it.
  evaluate("requestAnimationFrame(() => requestAnimationFrame(() => { window.shownForTest = true; }))");
  ASSERT_TRUE(eventually([&] { return evaluate("window.shownForTest") == true; })) << what;
}

// A failed evaluation becomes a JSON string, which equals neither "complete" nor true, so the
// polls above simply try again. With no page selected it throws instead.
nlohmann::json BrowserHarness::evaluate(const std::string& expression) {
  const auto value = run(selected_page().evaluate(expression));
  return value ? *value : nlohmann::json("evaluation failed: " + value.error().text());
}

void BrowserHarness::deselect_page() {
  run([](auto context) -> asio::awaitable<void> {
    auto ctx = co_await context->lock();
    ctx->selected_target.reset();
  }(dispatcher_->context));
}

}  // namespace browser_tools_test
