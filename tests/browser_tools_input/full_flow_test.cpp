/*
 * Drives one browser through a complete form session using the tools' own answers, with no page
 * internals except the final email check. The steps form a chain: the snapshot supplies the uids,
 * and the fill, click and screenshot calls all use them, so no second snapshot is taken in
 * between.
 */
#include "input_pages.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace browser_tools_test {
namespace {

// What a remote user does: open a page, go to the form, read it, fill it, submit it, wait
// for the answer and take a picture of one element.
TEST(FullFlow, FormFromNewPageToElementScreenshot) {
  HttpServer server{input_pages()};
  BrowserHarness browser;
  EXPECT_EQ(browser.text("new_page"), "Opened new page 2 at about:blank");
  const auto form = server.url("/form.html");
  EXPECT_EQ(browser.text("navigate_page", fmt::format(R"({{"url": "{}"}})", form)), "Navigated to " + form);
  browser.wait_until_shown(form);

  // find_uid reads the stored snapshot and does not take one, so this call has to come first.
  const auto snapshot = browser.text("take_snapshot");
  ASSERT_NE(snapshot.find("- button \"Submit\""), std::string::npos) << snapshot;
  const auto name = find_uid(browser, "textbox", "Name");
  const auto email = find_uid(browser, "textbox", "Email");
  const auto submit = find_uid(browser, "button", "Submit");
  const auto box = find_uid(browser, "image", "Red box");
  ASSERT_TRUE(name && email && submit && box);

  const nlohmann::json fields = {
      {"fields", {{{"uid", *name}, {"value", "Ada"}}, {{"uid", *email}, {"value", "ada@example.org"}}}}};
  EXPECT_EQ(browser.text("fill_form", fields.dump()),
            fmt::format("'{}': filled\n'{}': filled", *name, *email));
  EXPECT_EQ(browser.text("click", fmt::format(R"({{"uid": "{}"}})", *submit)),
            fmt::format("Clicked element '{}'", *submit));
  // The page builds this text from the name field when Submit is clicked, so finding "Submitted
  // Ada" proves both the fill and the click. The email is not part of it and is checked separately
  // below.
  EXPECT_EQ(browser.text("wait_for", R"({"texts": ["Submitted Ada"], "timeout_ms": 5000})"),
            R"(Found text ["Submitted Ada"] on the page)");
  EXPECT_EQ(browser.evaluate("email.value"), "ada@example.org");

  const auto shot = browser.dispatch("take_screenshot", fmt::format(R"({{"uid": "{}"}})", *box));
  ASSERT_TRUE(shot);
  EXPECT_EQ(shot->at("mime_type"), "image/png");
  EXPECT_FALSE(shot->at("image_base64").get<std::string>().empty());
  EXPECT_EQ(browser.text("list_pages").find("Page 2: " + form + " (selected)\n") != std::string::npos, true);
}

}  // namespace
}  // namespace browser_tools_test
