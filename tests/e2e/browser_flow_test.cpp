// A browser session as the service drives it: every one of the 35 browser tools at least once
// against real Chromium and a page on loopback, then a cancel of a tool that waits.
#include "eventually.hpp"
#include "http_server.hpp"
#include "served_client.hpp"

#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

using namespace corvane_e2e;
using corvane_test::HttpServer;

namespace {

const std::map<std::string, std::string> SHOP_PAGES = {
    {"/shop.html", R"(<!doctype html><html><head><title>E2E Shop</title></head><body>
<h1>Ready</h1>
<button onclick="document.getElementById('out').textContent = 'Bought ' + document.getElementById('name').value">Buy</button>
<input id="name" aria-label="Name"> <input id="email" aria-label="Email">
<input id="upload" type="file" aria-label="Upload">
<p id="out"></p>
<script>console.log('e2e console marker'); fetch('/data.json');</script>
</body></html>)"},
    {"/data.json", R"({"items":3})"},
};

// A browser session that remembers which tools it has used.
class BrowserDriver {
 public:
  explicit BrowserDriver(ServedClient& served) : served_(served) {}

  // The answer's "text" (or the whole output for a screenshot); fails the test on an error.
  std::string text(const std::string& tool, const std::string& parameters = "{}") {
    used_.insert(tool);
    const auto response = served_.call(fmt::format("b{}", ++id_), tool, parameters, 180s);
    if (!response) {
      ADD_FAILURE() << tool << " " << parameters << ": no answer";
      return {};
    }
    if (!response->success()) {
      ADD_FAILURE() << tool << " " << parameters << ": " << describe(response);
      return {};
    }
    const auto output = nlohmann::json::parse(response->output());
    return output.contains("text") ? output.at("text").get<std::string>() : response->output();
  }

  // The uid of the first node whose verbose snapshot line holds `line`: every node has one line
  // there, in the pre-order in which uids are handed out.
  std::string uid_of(const std::string& line) {
    std::istringstream lines(text("take_snapshot", R"({"verbose":true})"));
    int index = 0;
    for (std::string each; std::getline(lines, each); ++index)
      if (each.find(line) != std::string::npos) return fmt::format("e{}", index);
    ADD_FAILURE() << "no node " << line;
    return "e0";
  }

  const std::set<std::string>& used() const { return used_; }

 private:
  ServedClient& served_;
  int id_ = 0;
  std::set<std::string> used_;
};

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

}  // namespace

TEST(BrowserFlow, EveryBrowserToolOverTheStream) {
  HttpServer pages(SHOP_PAGES);
  const bool lighthouse = full_tests_enabled();
  ServedClient served({.lighthouse_on_path = lighthouse});
  ASSERT_TRUE(served.init);
  BrowserDriver browser(served);
  const auto shop = pages.url("/shop.html");

  // Pages.
  EXPECT_TRUE(contains(browser.text("list_pages"), "Page 1: "));
  // The flow runs on the page found at start-up: only discovered pages collect console messages
  // and network requests, and only the tab in front takes mouse input.
  EXPECT_EQ(browser.text("select_page", R"({"page_id":1})"), "Selected page 1");
  EXPECT_EQ(browser.text("navigate_page", fmt::format(R"({{"url":"{}"}})", shop)), "Navigated to " + shop);
  EXPECT_EQ(browser.text("wait_for", R"({"texts":["Ready"],"timeout_ms":20000})"),
            R"(Found text ["Ready"] on the page)");

  // Input on uids from the snapshot.
  const auto buy = browser.uid_of(R"(- button "Buy")");
  const auto name = browser.uid_of(R"(- textbox "Name")");
  const auto email = browser.uid_of(R"(- textbox "Email")");
  const auto upload = browser.uid_of(R"("Upload")");
  EXPECT_FALSE(browser.text("fill", fmt::format(R"({{"uid":"{}","value":"Ada"}})", name)).empty());
  EXPECT_EQ(browser.text("fill_form", fmt::format(R"({{"fields":[{{"uid":"{}","value":"a@b.c"}}]}})", email)),
            fmt::format("'{}': filled", email));
  EXPECT_FALSE(browser.text("hover", fmt::format(R"({{"uid":"{}"}})", buy)).empty());
  EXPECT_EQ(browser.text("click", fmt::format(R"({{"uid":"{}"}})", buy)),
            fmt::format("Clicked element '{}'", buy));
  EXPECT_EQ(browser.text("wait_for", R"({"texts":["Bought Ada"],"timeout_ms":20000})"),
            R"(Found text ["Bought Ada"] on the page)");
  EXPECT_EQ(browser.text("evaluate_script", R"({"expression":"document.getElementById('email').value"})"),
            R"("a@b.c")");
  EXPECT_FALSE(browser.text("click_at", R"({"x":5,"y":5})").empty());
  EXPECT_FALSE(browser.text("drag", fmt::format(R"({{"from_uid":"{}","to_uid":"{}"}})", buy, name)).empty());
  EXPECT_FALSE(browser.text("press_key", R"({"key":"Tab"})").empty());
  EXPECT_FALSE(browser.text("type_text", R"({"text":"xyz"})").empty());
  const auto file = served.client.directory() / "upload.txt";
  std::ofstream(file) << "upload me";
  EXPECT_FALSE(
      browser.text("upload_file", fmt::format(R"({{"uid":"{}","files":["{}"]}})", upload, file.string()))
          .empty());
  EXPECT_EQ(
      browser.text("evaluate_script", R"({"expression":"document.getElementById('upload').files.length"})"),
      "1");

  // Pictures, logs, emulation.
  const auto shot = nlohmann::json::parse(browser.text("take_screenshot"));
  EXPECT_EQ(shot.at("mime_type"), "image/png");
  EXPECT_TRUE(shot.at("image_base64").get<std::string>().starts_with("iVBORw0KGgo"));
  EXPECT_TRUE(contains(browser.text("list_console_messages"), "e2e console marker"));
  EXPECT_TRUE(contains(browser.text("get_console_message", R"({"index":0})"), "e2e console marker"));
  EXPECT_EQ(browser.text("get_console_message", R"({"index":99})"), "Message at index 99 not found");
  EXPECT_TRUE(contains(browser.text("list_network_requests"), "/data.json"));
  EXPECT_FALSE(browser.text("get_network_request", R"({"index":0})").empty());
  EXPECT_FALSE(browser.text("emulate", R"({"color_scheme":"dark","cpu_throttling_rate":1})").empty());
  EXPECT_FALSE(browser.text("resize_page", R"({"width":900,"height":700})").empty());
  EXPECT_EQ(browser.text("evaluate_script",
                         R"({"expression":"matchMedia('(prefers-color-scheme: dark)').matches"})"),
            "true");

  // Performance and memory.
  EXPECT_FALSE(browser.text("performance_start_trace").empty());
  EXPECT_EQ(browser.text("navigate_page", fmt::format(R"({{"url":"{}"}})", shop)), "Navigated to " + shop);
  EXPECT_FALSE(browser.text("performance_stop_trace").empty());
  EXPECT_FALSE(browser.text("performance_analyze_insight", R"({"index":0})").empty());
  EXPECT_FALSE(browser.text("take_memory_snapshot").empty());

  // Extensions: an unpacked one with an action.
  const auto extension = served.client.directory() / "extension";
  std::filesystem::create_directories(extension);
  std::ofstream(extension / "manifest.json")
      << R"({"manifest_version":3,"name":"E2E Extension","version":"1.0","action":{}})";
  const auto installed =
      browser.text("install_extension", fmt::format(R"({{"path":"{}"}})", extension.string()));
  const std::string prefix = "Extension installed with ID: ";
  const auto id = installed.starts_with(prefix) ? installed.substr(prefix.size()) : "not-installed";
  RecordProperty("install_extension", installed);
  const auto id_json = fmt::format(R"({{"id":"{}"}})", id);
  const auto listed = browser.text("list_extensions");
  auto reloaded = browser.text("reload_extension", id_json);
  auto current = id;
  if (installed.starts_with(prefix)) {
    EXPECT_TRUE(contains(listed, "E2E Extension")) << listed;
    ASSERT_TRUE(reloaded.starts_with("Extension reloaded (new ID: ")) << reloaded;
    current = reloaded.substr(28, reloaded.size() - 29);
  }
  const auto current_json = fmt::format(R"({{"id":"{}"}})", current);
  EXPECT_FALSE(browser.text("trigger_extension_action", current_json).empty());
  // Chromium here refuses both for an unpacked extension ("Action can only be triggered on a tab
  // target", "could not find extension"); the tools pass its answer on as their text.
  EXPECT_FALSE(browser.text("uninstall_extension", current_json).empty());

  // A dialog, Lighthouse, a second page.
  EXPECT_EQ(
      browser.text("evaluate_script", R"({"expression":"setTimeout(() => alert('e2e dialog'), 0), 1"})"),
      "1");
  // The alert opens on the page's own schedule; until then there is no dialog to accept.
  EXPECT_TRUE(corvane_test::eventually(
      [&] { return browser.text("handle_dialog", R"({"accept":true})") == "Dialog accepted."; }));
  const auto audit = browser.text("lighthouse_audit", fmt::format(R"({{"url":"{}"}})", shop));
  if (lighthouse) {
    EXPECT_TRUE(audit.starts_with("Lighthouse Results:\n")) << audit;
  } else {
    EXPECT_EQ(audit, "Failed to run lighthouse: No such file or directory (os error 2)");
  }
  EXPECT_EQ(browser.text("new_page", R"({"url":"about:blank"})"), "Opened new page 2 at about:blank");
  EXPECT_EQ(browser.text("select_page", R"({"page_id":1})"), "Selected page 1");
  EXPECT_EQ(browser.text("select_page", R"({"page_id":2})"), "Selected page 2");
  EXPECT_EQ(browser.text("close_page", R"({"page_id":2})"), "Closed page 2");
  EXPECT_EQ(browser.text("list_pages"), fmt::format("Page 1: {} (selected)\n", shop));

  EXPECT_EQ(browser.used().size(), 35u);
  EXPECT_TRUE(served.client.running());
}

TEST(BrowserFlow, CancelStopsAWaitingBrowserToolAndReleasesThePage) {
  HttpServer pages(SHOP_PAGES);
  ServedClient served;
  ASSERT_TRUE(served.init);
  const auto shop = pages.url("/shop.html");
  const auto opened = served.call("open", "navigate_page", fmt::format(R"({{"url":"{}"}})", shop), 120s);
  ASSERT_TRUE(opened && opened->success()) << describe(opened);

  // wait_for holds the browser context for its whole wait: the cancel must free it.
  ASSERT_TRUE(served.session->send("wait", "wait_for", R"({"texts":["never shown"],"timeout_ms":60000})"));
  std::this_thread::sleep_for(1s);
  ASSERT_TRUE(served.session->send("cancel", "__cancel__", R"({"target_request_id":"wait"})"));
  EXPECT_TRUE(served.client.wait_for_stderr("[grpc] cancelled in-flight tool wait\n"));
  const auto listed = served.call("list", "list_pages", "{}");
  ASSERT_TRUE(listed && listed->success()) << describe(listed);
  EXPECT_NE(listed->output().find(shop), std::string::npos);
  EXPECT_FALSE(served.session->response_for("wait", 2s)) << "the cancelled wait was answered";
}
