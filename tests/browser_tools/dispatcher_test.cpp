// The dispatcher frame: names, parameter text, the two error texts, and the common
// "No page selected" answer, on a context without pages.
#include <browser_tools/dispatcher.hpp>
#include <browser_tools/tool_names.hpp>

#include "async_loop.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

namespace {

using corvane_test::run_async;

using browser_tools::BrowserContext;
using browser_tools::BrowserDispatcher;
using nlohmann::json;

// Checks what BrowserDispatcher answers when its context holds no pages: unknown names, refused
// parameters, and the replies of tools that do or don't need a page. Each test builds a fresh
// dispatcher here and passes tool names with parameter texts through outcome(), which flattens
// success and failure into one string, so the tables can compare whole answers. The error texts
// are compared to the letter, including the column where reading stopped, so a change of wording
// or of reading order in the dispatcher shows up here.
BrowserDispatcher dispatcher_without_pages() {
  return BrowserDispatcher(std::make_shared<browser_tools::Locked<BrowserContext>>());
}

// The success value as its JSON text, or the error text prefixed with "error: ".
std::string outcome(const BrowserDispatcher& dispatcher, std::string_view tool, std::string_view params) {
  // The views passed in must stay valid until the coroutine has finished. They do, because the
  // result is in hand before this function returns.
  auto result = run_async(dispatcher.dispatch(tool, params));
  // dump() without arguments writes compact JSON, which is why the expected texts have no space
  // after the colon. Line feeds inside strings come out as the two characters \n.
  return result ? result->dump() : "error: " + result.error();
}

// One call and its full expected answer, in the form outcome() gives it: bare JSON for success,
// "error: " in front for failure.
struct FrameCase {
  std::string tool;
  std::string params;
  std::string outcome;
};

// Names are matched without trimming or case folding, and the refused name is repeated unchanged:
// " click" leaves two spaces after the colon.
TEST(DispatcherTest, NamesAndParameterTextsAreReadExactly) {
  const auto dispatcher = dispatcher_without_pages();
  const std::string no_page = R"({"text":"No page selected"})";
  // Blank parameters count as an empty object, so "" and "   " give the same message as "{}", with
  // column 2 being the closing brace. Blank here includes U+3000 and U+00A0 when nothing else
  // follows, yet U+00A0 in front of an object is refused at column 1. A wrong value is reported at
  // its last character: in {"page_id":-1} the digit 1 stands in column 13. "not json" fails in
  // column 2 because its n can only begin null.
  const FrameCase cases[] = {
      {"Click", R"({"uid":"e1"})", "error: Unknown browser tool: Click"},
      {" click", R"({"uid":"e1"})", "error: Unknown browser tool:  click"},
      {"click ", R"({"uid":"e1"})", "error: Unknown browser tool: click "},
      {"list", "{}", "error: Unknown browser tool: list"},
      {"", "{}", "error: Unknown browser tool: "},
      {"click", "", "error: Invalid params for click: missing field `uid` at line 1 column 2"},
      {"click", "   ", "error: Invalid params for click: missing field `uid` at line 1 column 2"},
      {"click", "{}", "error: Invalid params for click: missing field `uid` at line 1 column 2"},
      {"click", "null",
       "error: Invalid params for click: invalid type: null, expected struct ClickParams at line 1 "
       "column 4"},
      {"click", "\u00a0{\"uid\":\"e1\"}",
       "error: Invalid params for click: expected value at line 1 column 1"},
      {"click", "\n {\"uid\":\"e1\"} \r\n", no_page},
      {"click", R"({"uid":"e1"})", no_page},
      {"list_extensions", "not json",
       "error: Invalid params for list_extensions: expected ident at line 1 column 2"},
      {"list_extensions", "", R"({"text":"No extensions installed."})"},
      {"list_extensions", "\u3000\u00a0\t", R"({"text":"No extensions installed."})"},
      {"list_extensions", "[]", R"({"text":"No extensions installed."})"},
      // An overlong encoding of a space is no white space but malformed text.
      {"list_extensions", "\xE0\x80\xA0",
       "error: Invalid params for list_extensions: expected value at line 1 column 1"},
      {"take_snapshot", "", no_page},
      {"take_snapshot", R"({"verbose":1})",
       "error: Invalid params for take_snapshot: invalid type: integer `1`, expected a boolean at "
       "line 1 column 12"},
      {"select_page", R"({"page_id":-1})",
       "error: Invalid params for select_page: invalid value: integer `-1`, expected u32 at line 1 "
       "column 13"},
  };
  // A failing row prints its tool and parameters, since the line number is the same for all rows.
  for (const auto& c : cases)
    EXPECT_EQ(outcome(dispatcher, c.tool, c.params), c.outcome) << c.tool << " " << c.params;
}

// "navigate_page" -> "NavigatePageParams".
std::string record_name(std::string_view tool) {
  std::string name;
  // Starts out true so that the first letter is raised as well, not just those after an
  // underscore.
  bool word_start = true;
  for (const char c : tool) {
    // The underscore itself is dropped and only marks the next letter: "click_at" becomes
    // "ClickAt" before the suffix is added.
    if (c == '_') {
      word_start = true;
      continue;
    }
    // toupper is undefined for negative values other than EOF, and plain char may be signed, hence
    // the cast to unsigned char first.
    name += word_start ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
    word_start = false;
  }
  return name + "Params";
}

// Sending null makes each reader name the record it expected, so the message shows which record a
// tool is wired to without valid parameters for each one. A new tool has to be added to the list
// below, and its record has to follow the naming rule of record_name().
TEST(DispatcherTest, EachToolIsKnownByItsNameAndReadsTheRecordNamedAfterIt) {
  // Copied into a vector so that the comparison covers length, order and content at once, and a
  // mismatch prints the names.
  const std::vector<std::string_view> names(browser_tools::TOOL_NAMES.begin(),
                                            browser_tools::TOOL_NAMES.end());
  // The order counts too: moving a name within TOOL_NAMES fails this check even if the set of
  // names stays the same.
  EXPECT_EQ(names, (std::vector<std::string_view>{"list_pages",
                                                  "select_page",
                                                  "new_page",
                                                  "navigate_page",
                                                  "close_page",
                                                  "wait_for",
                                                  "click",
                                                  "click_at",
                                                  "drag",
                                                  "fill",
                                                  "fill_form",
                                                  "hover",
                                                  "press_key",
                                                  "type_text",
                                                  "upload_file",
                                                  "evaluate_script",
                                                  "take_screenshot",
                                                  "take_snapshot",
                                                  "list_console_messages",
                                                  "get_console_message",
                                                  "lighthouse_audit",
                                                  "list_network_requests",
                                                  "get_network_request",
                                                  "emulate",
                                                  "resize_page",
                                                  "performance_start_trace",
                                                  "performance_stop_trace",
                                                  "performance_analyze_insight",
                                                  "take_memory_snapshot",
                                                  "install_extension",
                                                  "uninstall_extension",
                                                  "list_extensions",
                                                  "reload_extension",
                                                  "trigger_extension_action",
                                                  "handle_dialog"}));
  const auto dispatcher = dispatcher_without_pages();
  for (const auto name : names) {
    if (name == "list_pages") continue;  // reads no record
    // For "click_at" this expects "expected struct ClickAtParams", with column 4 being the last
    // letter of null.
    EXPECT_EQ(outcome(dispatcher, name, "null"),
              fmt::format("error: Invalid params for {}: invalid type: null, expected struct {} at "
                          "line 1 column 4",
                          name, record_name(name)));
  }
}

// The parameters in this table are all readable, because a refused record would give an "Invalid
// params" error before the missing page came into play.
TEST(DispatcherTest, PageBoundToolsAnswerNoPageSelected) {
  const auto dispatcher = dispatcher_without_pages();
  // The click row uses the array form, ["e1"], so the positional way of writing a record is
  // covered through the dispatcher as well.
  const std::pair<std::string, std::string> cases[] = {
      {"navigate_page", R"({"url":"http://127.0.0.1/"})"},
      {"wait_for", R"({"texts":["x"]})"},
      {"handle_dialog", R"({"accept":true})"},
      {"click", R"(["e1"])"},
      {"click_at", R"({"x":1,"y":2})"},
      {"fill", R"({"uid":"e1","value":"v"})"},
      {"hover", R"({"uid":"e1"})"},
      {"press_key", R"({"key":"Enter"})"},
      {"type_text", R"({"text":"hi"})"},
      {"upload_file", R"({"uid":"e1","files":[]})"},
      {"evaluate_script", R"({"expression":"1"})"},
      {"take_screenshot", "{}"},
      {"take_snapshot", "{}"},
      {"list_console_messages", "{}"},
      {"get_console_message", R"({"index":0})"},
      {"list_network_requests", "{}"},
      {"get_network_request", R"({"index":0})"},
      {"emulate", R"({"cpu_throttling_rate":2})"},
      {"resize_page", R"({"width":800,"height":600})"},
      {"performance_start_trace", "{}"},
      {"take_memory_snapshot", "{}"},
      {"trigger_extension_action", R"({"id":"x"})"},
  };
  for (const auto& [tool, params] : cases)
    EXPECT_EQ(outcome(dispatcher, tool, params), R"({"text":"No page selected"})") << tool;
  // The answer names the source end alone; nothing is said about e2 once e1 can't be looked up.
  EXPECT_EQ(outcome(dispatcher, "drag", R"({"from_uid":"e1","to_uid":"e2"})"),
            R"({"text":"Source: No page selected"})");
  // One failing field doesn't stop the others: each gets its own line, in the order given. Inside
  // the raw string, \n is a backslash and an n, just as dump() escapes the line feed.
  EXPECT_EQ(outcome(dispatcher, "fill_form", R"({"fields":[["e1","a"],["e2","b"]]})"),
            R"({"text":"'e1': No page selected\n'e2': No page selected"})");
}

// These tools must get past the page check, so their answers may be anything successful except the
// common "No page selected" text.
TEST(DispatcherTest, ToolsWithoutAPageAnswerNormally) {
  const auto dispatcher = dispatcher_without_pages();
  // list_pages reads nothing, so even a text that is no JSON is fine.
  for (const auto& [tool, params] : std::vector<std::pair<std::string, std::string>>{
           {"list_pages", "not json"},
           {"select_page", R"({"page_id":1})"},
           {"close_page", R"({"page_id":1})"},
           {"performance_analyze_insight", R"({"index":0})"},
           {"reload_extension", R"({"id":"abc"})"},
       }) {
    const auto answer = outcome(dispatcher, tool, params);
    // An answer on the error side would begin with "error: ", so this prefix also proves that the
    // call succeeded.
    EXPECT_TRUE(answer.starts_with(R"({"text":")")) << tool << ": " << answer;
    EXPECT_NE(answer, R"({"text":"No page selected"})") << tool;
  }
  // The word "Error" is part of a successful answer's text here; an unknown page id isn't reported
  // through the error side of the result.
  EXPECT_EQ(outcome(dispatcher, "select_page", R"({"page_id":1})"),
            R"({"text":"Error: No page found with id 1"})");
  EXPECT_EQ(outcome(dispatcher, "reload_extension", R"({"id":"abc"})"),
            R"({"text":"Extension 'abc' not found"})");
}

}  // namespace
