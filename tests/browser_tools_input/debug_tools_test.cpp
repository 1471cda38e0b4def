#include "input_pages.hpp"

#include <gtest/gtest.h>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/beast/core/detail/base64.hpp>
#include <fmt/format.h>

namespace browser_tools_test {
namespace {

// Width and height from the header of Base64 PNG data.
std::pair<std::uint32_t, std::uint32_t> png_size(const std::string& base64) {
  std::string bytes(boost::beast::detail::base64::decoded_size(base64.size()), '\0');
  bytes.resize(boost::beast::detail::base64::decode(bytes.data(), base64.data(), base64.size()).first);
  auto be32 = [&](std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(bytes.at(at + i));
    return v;
  };
  return {be32(16), be32(20)};
}

using Answer = std::expected<nlohmann::json, std::string>;

class DebugTools : public ::testing::Test {
 protected:
  HttpServer server{input_pages()};
  BrowserHarness browser;

  std::optional<std::string> snapshot_id() {
    return browser.run([](auto context) -> boost::asio::awaitable<std::optional<std::string>> {
      auto ctx = co_await context->lock();
      const auto* page = ctx->selected_page();
      if (!page || !page->snapshot) co_return std::nullopt;
      co_return page->snapshot->snapshot_id;
    }(browser.dispatcher().context));
  }
};

TEST_F(DebugTools, EvaluateScriptAnswersWithPrettyJson) {
  // Not the start page: it may still be loading, and its next document forgets the script's work.
  browser.navigate(server.url("/form.html"));
  const std::vector<std::pair<std::string, std::string>> cases{
      {"1 + 2", "3"},
      {"0.5 * 3", "1.5"},
      {"'hi \"there\"'", R"("hi \"there\"")"},
      {"true", "true"},
      {"null", "undefined"},
      {"undefined", "undefined"},
      {"Promise.resolve(7)", "7"},
      {"({b: 1, a: [1, 'x'], c: {}, d: []})",
       "{\n  \"a\": [\n    1,\n    \"x\"\n  ],\n  \"b\": 1,\n  \"c\": {},\n  \"d\": []\n}"},
      {"throw new Error('boom')", "Evaluation error: JavaScript evaluation failed: Uncaught"},
      {"(", "Evaluation error: JavaScript evaluation failed: Uncaught"},
      // A string holding a lone UTF-16 surrogate still gets an answer.
      {"'a\\ud800b'",
       "\"a\xEF\xBF\xBD"
       "b\""},
  };
  for (const auto& [expression, answer] : cases)
    EXPECT_EQ(browser.text("evaluate_script", nlohmann::json{{"expression", expression}}.dump()), answer)
        << expression;
  // The script runs in the page itself.
  browser.text("evaluate_script", R"({"expression": "window.seen = 42"})");
  EXPECT_EQ(browser.evaluate("window.seen"), 42);
}

TEST_F(DebugTools, ScreenshotFormatsAndMimeTypes) {
  browser.navigate(server.url("/form.html"));
  struct Case {
    std::string params;
    std::string format;
    std::string mime_type;
    std::string data_start;  // the image format's signature in Base64
  };
  const std::vector<Case> cases{
      {"{}", "png", "image/png", "iVBORw0KGgo"},
      {R"({"format": ""})", "png", "image/png", "iVBORw0KGgo"},
      {R"({"format": "jpeg", "quality": 80})", "jpeg", "image/jpeg", "/9j/"},
      {R"({"format": "webp", "full_page": true})", "webp", "image/webp", "UklGR"},
  };
  for (const auto& c : cases) {
    const auto result = browser.dispatch("take_screenshot", c.params);
    ASSERT_TRUE(result) << result.error();
    ASSERT_EQ(result->size(), 3u) << *result;
    EXPECT_EQ(result->at("format"), c.format) << c.params;
    EXPECT_EQ(result->at("mime_type"), c.mime_type) << c.params;
    EXPECT_TRUE(result->at("image_base64").get<std::string>().starts_with(c.data_start)) << c.params;
  }
  // A full-page capture reaches below the viewport.
  browser.evaluate("document.body.style.height = '3000px'");
  EXPECT_LT(png_size(browser.dispatch("take_screenshot")->at("image_base64")).second, 3000u);
  EXPECT_EQ(
      png_size(browser.dispatch("take_screenshot", R"({"full_page": true})")->at("image_base64")).second,
      3000u);
  // The quality reaches Chrome.
  const auto jpeg_size = [&](int quality) {
    const auto jpeg =
        browser.dispatch("take_screenshot", fmt::format(R"({{"format": "jpeg", "quality": {}}})", quality));
    return jpeg ? jpeg->at("image_base64").get<std::string>().size() : 0;
  };
  EXPECT_LT(jpeg_size(5), jpeg_size(100));
  // A format Chrome does not know goes through unchanged, and Chrome says no.
  for (const auto* format : {"jpg", "gif", "PNG"}) {
    const auto refused = browser.text("take_screenshot", fmt::format(R"({{"format": "{}"}})", format));
    EXPECT_TRUE(refused.starts_with("Screenshot error: CDP protocol error")) << refused;
  }
}

TEST_F(DebugTools, ScreenshotOfAnElementIsClippedToItsContentBox) {
  browser.navigate(server.url("/form.html"));
  browser.text("take_snapshot");
  const auto box = find_uid(browser, "image", "Red box");
  ASSERT_TRUE(box);
  const auto viewport = png_size(browser.dispatch("take_screenshot")->at("image_base64"));

  const auto clipped = browser.dispatch("take_screenshot", fmt::format(R"({{"uid": "{}"}})", *box));
  ASSERT_TRUE(clipped);
  EXPECT_EQ(png_size(clipped->at("image_base64")), std::make_pair(100u, 50u));
  // The same pixels as a capture of the box's own place on the page (10, 300).
  const auto box_area = browser.run([](auto context) -> boost::asio::awaitable<std::string> {
    auto ctx = co_await context->lock();
    const cdp_client::CdpPage page = ctx->selected_page()->page;
    ctx.unlock();
    nlohmann::json clip = {{"x", 10}, {"y", 300}, {"width", 100}, {"height", 50}, {"scale", 1}};
    const auto data = co_await page.capture_screenshot("png", std::nullopt, std::move(clip), false);
    co_return data.value_or("no data");
  }(browser.dispatcher().context));
  EXPECT_EQ(clipped->at("image_base64"), box_area);
  EXPECT_EQ(browser.evaluate("scrollY"), 0) << "no scrolling";

  // A uid that is not in the snapshot, or an element without a box: the whole viewport.
  for (const auto* uid : {"e9999", "e0"}) {
    const auto whole = browser.dispatch("take_screenshot", fmt::format(R"({{"uid": "{}"}})", uid));
    ASSERT_TRUE(whole);
    EXPECT_EQ(png_size(whole->at("image_base64")), viewport) << uid;
  }
}

TEST_F(DebugTools, SnapshotTextAndUids) {
  browser.navigate(server.url("/form.html"));
  const auto text = browser.text("take_snapshot");
  EXPECT_TRUE(text.starts_with("- RootWebArea \"Form\"\n")) << text;
  for (const auto* line : {"\n  - textbox \"Name\" value=\"old text\"\n", "\n  - button \"Submit\"\n",
                           "\n  - image \"Red box\"\n"})
    EXPECT_NE(text.find(line), std::string::npos) << "lacks " << line << " in\n" << text;
  EXPECT_EQ(text.find("e0"), std::string::npos) << "no uids in the text";
  EXPECT_EQ(snapshot_id(), "1");
  EXPECT_EQ(find_uid(browser, "RootWebArea", "Form"), "e0");

  const auto verbose = browser.text("take_snapshot", R"({"verbose": true})");
  EXPECT_NE(verbose.find("- generic"), std::string::npos) << verbose;
  EXPECT_EQ(snapshot_id(), "2");

  // Uids come from the latest snapshot only.
  browser.evaluate("document.getElementById('submit').remove()");
  const auto submit = find_uid(browser, "button", "Submit");
  ASSERT_TRUE(submit);
  browser.text("take_snapshot");
  EXPECT_EQ(snapshot_id(), "3");
  EXPECT_EQ(find_uid(browser, "button", "Submit"), std::nullopt);
}

// The snapshot belongs to the page whose tree was read, even when the selection moves while
// the tree is being read.
TEST_F(DebugTools, SnapshotIsStoredForThePageItWasTakenOn) {
  browser.navigate(server.url("/form.html"));
  ASSERT_EQ(browser.text("new_page"), "Opened new page 2 at about:blank");
  ASSERT_EQ(browser.text("select_page", R"({"page_id": 1})"), "Selected page 1");
  // Keep page 1 busy so that its tree arrives late.
  browser.evaluate("setTimeout(() => { const end = Date.now() + 1500; while (Date.now() < end); }, 0)");
  // Started in this order on one strand, the snapshot takes the context first: it has chosen
  // page 1 before select_page can move the selection, and stores its result only after that.
  const auto [snapshot, selected] = browser.run(
      [](browser_tools::BrowserDispatcher& dispatcher) -> boost::asio::awaitable<std::tuple<Answer, Answer>> {
        using namespace boost::asio::experimental::awaitable_operators;
        const auto strand = boost::asio::make_strand(co_await boost::asio::this_coro::executor);
        co_return co_await boost::asio::co_spawn(strand,
                                                 dispatcher.dispatch("take_snapshot", "{}") &&
                                                     dispatcher.dispatch("select_page", R"({"page_id": 2})"),
                                                 boost::asio::use_awaitable);
      }(browser.dispatcher()));
  ASSERT_TRUE(snapshot && selected);
  EXPECT_TRUE(snapshot->at("text").get<std::string>().starts_with("- RootWebArea \"Form\""));
  EXPECT_EQ(selected->at("text"), "Selected page 2");

  EXPECT_EQ(browser.text("click", R"({"uid": "e1"})"), "No snapshot taken yet. Call take_snapshot first.");
  ASSERT_EQ(browser.text("select_page", R"({"page_id": 1})"), "Selected page 1");
  EXPECT_TRUE(find_uid(browser, "button", "Submit"));
}

}  // namespace
}  // namespace browser_tools_test
