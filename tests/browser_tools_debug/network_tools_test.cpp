/*
 * Looks at a live browser's network record through list_network_requests and get_network_request.
 * The console page comes from the local server, and its script, image and fetches supply the
 * entries. Every test starts with load_console_page, so that the answer to the /missing fetch is
 * in the list before anything is compared. A request and its response are two entries, so an
 * answered request still has a pending line.
 */
#include "browser_harness.hpp"
#include "test_pages.hpp"

#include <gtest/gtest.h>

#include <regex>

namespace browser_tools_test {
namespace {

class NetworkToolsTest : public ::testing::Test {
 protected:
  // Loads the console page and waits for the 404 answer to its fetch.
  void load_console_page() {
    browser.navigate(server.url("/console.html"));
    // A script on the page starts the fetch, so its answer can come after the navigation is done;
    // hence the repeated look.
    ASSERT_TRUE(eventually([&] {
      return browser.text("list_network_requests", R"({"url_filter": "/missing"})").find("-> 404") !=
             std::string::npos;
    }));
  }

  HttpServer server{test_pages()};
  BrowserHarness browser;
};

TEST_F(NetworkToolsTest, ShowsTheRequestsAndResponsesOfThePage) {
  load_console_page();
  const std::string script = server.url("/app.js");
  const std::string list = browser.text("list_network_requests", R"({"url_filter": "app.js"})");
  // Size and time are matched as digits only, since the time varies from run to run.
  EXPECT_TRUE(std::regex_match(list, std::regex("Page 1/1 \\(2 items total\\)\n\n"
                                                "\\[0\\] GET " +
                                                script +
                                                " -> pending\n"
                                                "\\[1\\] GET " +
                                                script + " -> 200 \\(text/javascript, \\d+B, \\d+ms\\)\n")))
      << list;

  // Resource types compare without regard to case; the refused fetch never got an answer.
  const std::string fetches = browser.text("list_network_requests", R"({"resource_type": "fetch"})");
  EXPECT_NE(fetches.find("GET " + server.url("/missing") + " -> pending\n"), std::string::npos);
  EXPECT_NE(fetches.find("GET " + server.url("/missing") + " -> 404 (text/plain, "), std::string::npos);
  EXPECT_NE(fetches.find("GET http://127.0.0.1:1/refused -> pending\n"), std::string::npos);
  EXPECT_EQ(fetches.find("app.js"), std::string::npos);
  EXPECT_EQ(browser.text("list_network_requests", R"({"url_filter": "APP.JS"})"),
            "No matching network requests.");
}

TEST_F(NetworkToolsTest, DetailOfARequestAndOfItsResponse) {
  load_console_page();
  // Find the image's two entries by their unfiltered index.
  const std::string all = browser.text("list_network_requests", R"({"page_size": 100})");
  std::smatch match;
  ASSERT_TRUE(std::regex_search(all, match, std::regex("\\[(\\d+)\\] GET [^ ]*/pic.svg -> pending"))) << all;
  // Must be read now, as the next search overwrites match. match also points into the text of all,
  // which has to outlive it.
  const int request = std::stoi(match[1]);
  ASSERT_TRUE(std::regex_search(all, match, std::regex("\\[(\\d+)\\] GET [^ ]*/pic.svg -> 200")));
  const int response = std::stoi(match[1]);
  // Entries are listed in the order they came in, the request ahead of its answer.
  EXPECT_LT(request, response);

  // This index counts over the whole list, not over a filtered one, whose numbers start again at
  // 0.
  const std::string request_detail =
      browser.text("get_network_request", fmt::format(R"({{"index": {}}})", request));
  EXPECT_TRUE(request_detail.starts_with("## GET " + server.url("/pic.svg") +
                                         "\n\n**Status:** pending\n**Resource Type:** Image\n"
                                         "\n### Request Headers\n"))
      << request_detail;

  const std::string response_detail =
      browser.text("get_network_request", fmt::format(R"({{"index": {}}})", response));
  // The pattern lets other header lines stand before Content-Type, so it does not depend on which
  // further headers the server sends or on their order.
  EXPECT_TRUE(std::regex_search(
      response_detail, std::regex("^## GET [^\n]*/pic.svg\n\n\\*\\*Status:\\*\\* 200 OK\n"
                                  "\\*\\*Resource Type:\\*\\* Image\n\\*\\*MIME Type:\\*\\* image/svg\\+xml\n"
                                  // A second or more is written in seconds: a busy machine gets there.
                                  "\\*\\*Size:\\*\\* \\d+B\n\\*\\*Duration:\\*\\* (\\d+ms|\\d+\\.\\d\\ds)\n"
                                  "\n### Response Headers\n(  [^\n]*\n)*  Content-Type: image/svg\\+xml\n")))
      << response_detail;
  EXPECT_NE(response_detail.find("\n### Timing Breakdown\n"), std::string::npos) << response_detail;
  EXPECT_NE(response_detail.find("\n  Request Sent: "), std::string::npos) << response_detail;

  EXPECT_EQ(browser.text("get_network_request", R"({"index": 1000})"), "Request at index 1000 not found");
}

TEST_F(NetworkToolsTest, ANavigationStartsAFreshList) {
  load_console_page();
  browser.navigate(server.url("/quiet.html"));
  // The new page loads nothing but, at times, its favicon.
  for (const char* earlier : {"/app.js", "/pic.svg", "/missing", "/refused"}) {
    EXPECT_EQ(browser.text("list_network_requests", nlohmann::json{{"url_filter", earlier}}.dump()),
              "No matching network requests.")
        << earlier;
  }
  // The console page's entries are gone, so index 0 is either free or the favicon, which the
  // browser asks for by itself.
  const std::string first = browser.text("get_network_request", R"({"index": 0})");
  EXPECT_TRUE(first == "Request at index 0 not found" ||
              first.starts_with("## GET " + server.url("/favicon.ico")))
      << first;
}

}  // namespace
}  // namespace browser_tools_test
