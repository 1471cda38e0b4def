#include "input_pages.hpp"

#include <browser_tools/dispatcher/helpers.hpp>
#include <cdp_client/target.hpp>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <expected>
#include <future>
#include <optional>

namespace browser_tools_test {
namespace {

namespace helpers = browser_tools::dispatcher::helpers;

class PageTools : public ::testing::Test {
 protected:
  HttpServer server{input_pages()};
  BrowserHarness browser;

  std::string page_url() { return browser.evaluate("location.href").get<std::string>(); }
  std::shared_ptr<cdp_client::CdpConnection> connection() {
    return browser.run(
        [](auto context) -> boost::asio::awaitable<std::shared_ptr<cdp_client::CdpConnection>> {
          co_return (co_await context->lock())->browser->connection();
        }(browser.dispatcher().context));
  }
};

TEST_F(PageTools, OpenSelectListAndClosePages) {
  const std::string first = browser.text("list_pages");
  ASSERT_TRUE(first.starts_with("Page 1: ")) << first;
  ASSERT_TRUE(first.ends_with(" (selected)\n")) << first;

  EXPECT_EQ(browser.text("new_page"), "Opened new page 2 at about:blank");
  const auto second_url = server.url("/second.html");
  EXPECT_EQ(browser.text("new_page", fmt::format(R"({{"url": "{}"}})", second_url)),
            "Opened new page 3 at " + second_url);
  // The new page is the selected one.
  EXPECT_TRUE(eventually([&] { return browser.evaluate("document.title") == "Second"; }));

  const std::string listed = browser.text("list_pages");
  for (const auto& line : {first.substr(0, first.size() - 12) + "\n", std::string("Page 2: about:blank\n"),
                           "Page 3: " + second_url + " (selected)\n"})
    EXPECT_NE(listed.find(line), std::string::npos) << listed << "lacks " << line;
  EXPECT_EQ(std::count(listed.begin(), listed.end(), '\n'), 3) << listed;

  EXPECT_EQ(browser.text("select_page", R"({"page_id": 2})"), "Selected page 2");
  EXPECT_NE(browser.text("list_pages").find("Page 2: about:blank (selected)\n"), std::string::npos);
  EXPECT_EQ(browser.text("select_page", R"({"page_id": 0})"), "Error: No page found with id 0");
  EXPECT_NE(browser.text("list_pages").find("Page 2: about:blank (selected)\n"), std::string::npos);

  // Chrome quits once its last tab is closed, racing the new_page calls below: a tab the
  // context does not know keeps it running.
  ASSERT_TRUE(browser.run(cdp_client::target::create_target({connection()}, "about:blank", true)));
  EXPECT_EQ(browser.text("close_page", R"({"page_id": 99})"), "Page 99 not found");
  EXPECT_EQ(browser.text("close_page", R"({"page_id": 2})"), "Closed page 2");
  EXPECT_EQ(browser.text("close_page", R"({"page_id": 3})"), "Closed page 3");
  // Page 1 is all that is left, and it took over the selection.
  EXPECT_EQ(browser.text("list_pages"), first);
  EXPECT_EQ(browser.text("close_page", R"({"page_id": 1})"), "Closed page 1");
  EXPECT_EQ(browser.text("list_pages"), "No pages open.");
  for (const auto& [tool, params] :
       std::vector<std::pair<std::string, std::string>>{{"navigate_page", R"({"url": "about:blank"})"},
                                                        {"wait_for", R"({"texts": ["x"]})"},
                                                        {"handle_dialog", R"({"accept": true})"},
                                                        {"evaluate_script", R"({"expression": "1"})"},
                                                        {"take_screenshot", "{}"},
                                                        {"take_snapshot", "{}"},
                                                        {"click", R"({"uid": "e0"})"},
                                                        {"click_at", R"({"x": 1, "y": 2})"},
                                                        {"press_key", R"({"key": "a"})"},
                                                        {"type_text", R"({"text": "a"})"}})
    EXPECT_EQ(browser.text(tool, params), "No page selected") << tool;
  // Page ids are never given twice.
  EXPECT_EQ(browser.text("new_page"), "Opened new page 4 at about:blank");
  // An empty url is used as given, not replaced by the default.
  EXPECT_EQ(browser.text("new_page", R"({"url": ""})"), "Opened new page 5 at ");
  EXPECT_NE(browser.text("list_pages").find("Page 5:  (selected)\n"), std::string::npos);
}

// A page whose target is already gone stays registered: only Chrome's yes removes it.
TEST_F(PageTools, ClosingAVanishedPageFailsAndKeepsIt) {
  ASSERT_EQ(browser.text("new_page"), "Opened new page 2 at about:blank");
  const auto target_id = browser.run([](auto context) -> boost::asio::awaitable<std::string> {
    co_return (co_await context->lock())->selected_page()->page.target_id;
  }(browser.dispatcher().context));
  const auto connection = this->connection();
  ASSERT_TRUE(browser.run(cdp_client::target::close_target({connection}, target_id)));
  ASSERT_TRUE(eventually([&] {
    const auto targets = browser.run(cdp_client::target::get_targets({connection}));
    return targets && std::ranges::none_of(*targets, [&](const auto& t) { return t.target_id == target_id; });
  }));

  const auto answer = browser.text("close_page", R"({"page_id": 2})");
  EXPECT_TRUE(answer.starts_with("Error closing page: CDP protocol error")) << answer;
  EXPECT_NE(browser.text("list_pages").find("Page 2: about:blank (selected)"), std::string::npos);
}

TEST_F(PageTools, NavigatesByUrlAndThroughHistory) {
  const auto form = server.url("/form.html");
  const auto second = server.url("/second.html");
  auto navigate = [&](const std::string& url) {
    return browser.text("navigate_page", fmt::format(R"({{"url": "{}"}})", url));
  };
  ASSERT_EQ(navigate(form), "Navigated to " + form);
  ASSERT_TRUE(eventually([&] { return page_url() == form; }));
  ASSERT_EQ(navigate(second), "Navigated to " + second);
  ASSERT_TRUE(eventually([&] { return page_url() == second; }));
  EXPECT_NE(browser.text("list_pages").find(": " + second + " (selected)"), std::string::npos);

  EXPECT_EQ(navigate("back"), "Navigated to back");
  EXPECT_TRUE(eventually([&] { return page_url() == form; })) << page_url();
  EXPECT_EQ(navigate("forward"), "Navigated to forward");
  EXPECT_TRUE(eventually([&] { return page_url() == second; })) << page_url();
  EXPECT_EQ(navigate("forward"), "Navigated to forward");  // at the end: nothing to do

  browser.evaluate("window.marker = 1");
  EXPECT_EQ(navigate("reload"), "Navigated to reload");
  EXPECT_TRUE(eventually([&] { return browser.evaluate("window.marker").is_null(); }));
  // History moves and reloads leave the recorded URL alone.
  EXPECT_NE(browser.text("list_pages").find(": " + second + " (selected)"), std::string::npos);

  // Only the lower-case words move through history; "Back" is an address like any other.
  EXPECT_TRUE(navigate("Back").starts_with("Navigation error: ")) << navigate("Back");
  EXPECT_EQ(page_url(), second);

  EXPECT_EQ(navigate("http://127.0.0.1:1/"), "Navigation error: Navigation failed: net::ERR_UNSAFE_PORT");
  EXPECT_NE(browser.text("list_pages").find(": " + second + " (selected)"), std::string::npos);

  // A page with a single history entry has nowhere to go back to: nothing happens.
  ASSERT_EQ(browser.text("new_page", fmt::format(R"({{"url": "{}"}})", form)),
            "Opened new page 2 at " + form);
  ASSERT_TRUE(eventually([&] { return page_url() == form; }));
  EXPECT_EQ(navigate("back"), "Navigated to back");
  EXPECT_EQ(page_url(), form);
}

// A page that asks before it is left holds navigate_page on its dialog. The context is free
// meanwhile, so the other tools answer and the dialog can be answered.
class LeavingAGuardedPage : public PageTools {
 protected:
  using Answer = std::expected<nlohmann::json, std::string>;
  static constexpr auto LIMIT = std::chrono::seconds(30);

  // Opens "/leave.html" and interacts with it, starts navigate_page to `url`, and returns
  // once Chrome asks whether to leave.
  void start_leaving(const std::string& url) {
    ASSERT_EQ(browser.text("navigate_page", fmt::format(R"({{"url": "{}"}})", guarded)),
              "Navigated to " + guarded);
    // Input reaches a page once it has been painted.
    ASSERT_TRUE(eventually([&] {
      return page_url() == guarded &&
             browser.evaluate("performance.getEntriesByName('first-contentful-paint').length") == 1;
    }));
    // Chrome asks only on a page the user has interacted with.
    ASSERT_EQ(browser.text("click_at", R"({"x": 5, "y": 5})"), "Clicked at (5, 5)");
    ASSERT_EQ(browser.evaluate("navigator.userActivation.hasBeenActive"), true);
    page = browser.run(helpers::selected_page_handle(*browser.dispatcher().context));
    ASSERT_TRUE(page);
    auto dialogs = browser.run(page->session.subscribe_events("Page.javascriptDialogOpening"));

    navigation = std::async(std::launch::async, [this, url] {
      return browser.dispatch("navigate_page", fmt::format(R"({{"url": "{}"}})", url));
    });
    const auto opened =
        browser.run([](auto& events) -> boost::asio::awaitable<std::optional<nlohmann::json>> {
          using namespace boost::asio::experimental::awaitable_operators;
          boost::asio::steady_timer limit(co_await boost::asio::this_coro::executor, LIMIT);
          auto first = co_await (events.receive() || limit.async_wait(boost::asio::use_awaitable));
          if (first.index() == 0) co_return std::get<0>(first);
          co_return std::nullopt;
        }(dialogs));
    ASSERT_TRUE(opened) << "no dialog opened";
    ASSERT_EQ((*opened)["params"]["type"], "beforeunload");
  }

  // Runs the tool while the dialog may still be open; false when it could not answer then.
  // Chrome is then told to leave the page, which frees the context, so the test ends.
  bool answers_meanwhile(const std::string& tool, const std::string& params, Answer& answer) {
    auto call = std::async(std::launch::async, [&] { return browser.dispatch(tool, params); });
    const bool answered = call.wait_for(LIMIT) == std::future_status::ready;
    if (!answered) browser.run(page->session.send_command("Page.handleJavaScriptDialog", {{"accept", true}}));
    answer = call.get();
    return answered;
  }

  std::string guarded = server.url("/leave.html");
  std::string second = server.url("/second.html");
  std::optional<cdp_client::CdpPage> page;
  std::future<Answer> navigation;
};

TEST_F(LeavingAGuardedPage, TheDialogIsAnsweredWhileTheNavigationWaits) {
  ASSERT_NO_FATAL_FAILURE(start_leaving(second));
  Answer listed;
  Answer handled;
  EXPECT_TRUE(answers_meanwhile("list_pages", "{}", listed)) << "list_pages waited";
  EXPECT_TRUE(answers_meanwhile("handle_dialog", R"({"accept": true})", handled)) << "handle_dialog waited";
  // The page is recorded at its new address once it got there.
  EXPECT_NE(listed->at("text").get<std::string>().find(": " + guarded + " (selected)"), std::string::npos);
  EXPECT_EQ(handled->at("text"), "Dialog accepted.");
  EXPECT_EQ(navigation.get()->at("text"), "Navigated to " + second);
  EXPECT_TRUE(eventually([&] { return page_url() == second; }));
  EXPECT_NE(browser.text("list_pages").find(": " + second + " (selected)"), std::string::npos);
}

// Closing the page ends its navigation, which then leaves the closed page unregistered.
TEST_F(LeavingAGuardedPage, ThePageCanBeClosedWhileTheNavigationWaits) {
  ASSERT_NO_FATAL_FAILURE(start_leaving(second));
  Answer closed;
  EXPECT_TRUE(answers_meanwhile("close_page", R"({"page_id": 1})", closed)) << "close_page waited";
  EXPECT_EQ(closed->at("text"), "Closed page 1");
  EXPECT_TRUE(navigation.get()->at("text").get<std::string>().starts_with("Navigation error: "));
  EXPECT_EQ(browser.text("list_pages"), "No pages open.");
}

TEST_F(PageTools, WaitForFindsTextsAndTimesOut) {
  browser.navigate(server.url("/delayed.html"));
  EXPECT_EQ(browser.text("wait_for", R"({"texts": ["Ready now"], "timeout_ms": 10000})"),
            R"(Found text ["Ready now"] on the page)");

  struct Case {
    std::string params;
    std::string answer;
  };
  const std::vector<Case> cases{
      // Any one text is enough; the answer names them all.
      {R"({"texts": ["Absent", "Ready"], "timeout_ms": 2000})",
       R"(Found text ["Absent", "Ready"] on the page)"},
      {R"({"texts": ["Ready"], "timeout_ms": 0})",
       R"(Wait failed: Timeout waiting for text ["Ready"] after 0ms)"},
      {R"({"texts": [], "timeout_ms": 300})", "Wait failed: Timeout waiting for text [] after 300ms"},
      {R"({"texts": ["say \"hi\" \\ now\n"], "timeout_ms": 300})",
       R"(Wait failed: Timeout waiting for text ["say \"hi\" \\ now\n"] after 300ms)"},
  };
  for (const auto& [params, answer] : cases) EXPECT_EQ(browser.text("wait_for", params), answer);

  // Quotes and backslashes are matched literally.
  browser.evaluate(R"(document.body.append('say "hi" \\ now'))");
  EXPECT_EQ(browser.text("wait_for", R"({"texts": ["say \"hi\" \\ now"], "timeout_ms": 2000})"),
            R"(Found text ["say \"hi\" \\ now"] on the page)");
}

// A page whose script never yields cannot keep the context past the wait's limit.
TEST_F(PageTools, WaitForGivesUpOnAStalledPage) {
  ASSERT_EQ(browser.text("new_page", fmt::format(R"({{"url": "{}"}})", server.url("/second.html"))),
            "Opened new page 2 at " + server.url("/second.html"));
  ASSERT_TRUE(eventually([&] { return browser.evaluate("document.readyState") == "complete"; }));
  browser.evaluate("setTimeout(() => { for (;;) {} }, 0)");
  auto wait = std::async(std::launch::async, [&] {
    return browser.dispatch("wait_for", R"({"texts": ["x"], "timeout_ms": 1000})");
  });
  ASSERT_EQ(wait.wait_for(std::chrono::seconds(30)), std::future_status::ready)
      << "wait_for still holds the context";
  EXPECT_EQ(wait.get()->at("text"), R"(Wait failed: Timeout waiting for text ["x"] after 1000ms)");
  EXPECT_EQ(browser.text("select_page", R"({"page_id": 1})"), "Selected page 1");
}

TEST_F(PageTools, HandlesDialogs) {
  browser.navigate(server.url("/dialogs.html"));
  const auto no_dialog = browser.text("handle_dialog", R"({"accept": true})");
  EXPECT_TRUE(no_dialog.starts_with("Dialog handling error: ")) << no_dialog;
  EXPECT_NE(no_dialog.find("No dialog is showing"), std::string::npos) << no_dialog;

  struct Case {
    std::string opener;
    std::string params;
    std::string answer;
    nlohmann::json page_saw;
  };
  const std::vector<Case> cases{
      {"later(() => alert('Hi'))", R"({"accept": true})", "Dialog accepted.", nullptr},
      {"later(() => confirm('Sure?'))", R"({"accept": true})", "Dialog accepted.", true},
      {"later(() => confirm('Sure?'))", R"({"accept": false})", "Dialog dismissed.", false},
      {"later(() => prompt('Name?', 'x'))", R"({"accept": true, "text": "Ada"})", "Dialog accepted.", "Ada"},
      {"later(() => prompt('Name?', 'x'))", R"({"accept": false, "text": "Ada"})", "Dialog dismissed.",
       nullptr},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    browser.evaluate(c.opener);
    // The dialog opens a moment after the script returned.
    EXPECT_TRUE(eventually([&] { return browser.text("handle_dialog", c.params) == c.answer; })) << c.opener;
    EXPECT_TRUE(eventually([&] { return browser.evaluate("answers.length") == i + 1; }));
    EXPECT_EQ(browser.evaluate(fmt::format("answers[{}] ?? null", i)), c.page_saw) << c.opener;
  }
}

// Pages opened by new_page answer their dialogs too.
TEST_F(PageTools, HandlesDialogsOfANewPage) {
  const auto url = server.url("/dialogs.html");
  ASSERT_EQ(browser.text("new_page", fmt::format(R"({{"url": "{}"}})", url)), "Opened new page 2 at " + url);
  ASSERT_TRUE(eventually([&] { return browser.evaluate("typeof later") == "function"; }));
  browser.evaluate("later(() => confirm('Sure?'))");
  EXPECT_TRUE(
      eventually([&] { return browser.text("handle_dialog", R"({"accept": true})") == "Dialog accepted."; }));
  EXPECT_TRUE(eventually([&] { return browser.evaluate("answers[0]") == true; }));
}

}  // namespace
}  // namespace browser_tools_test
