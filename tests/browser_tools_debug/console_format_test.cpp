/*
 * Feeds hand-built JSON messages straight to the console formatter and compares the exact text,
 * with no browser involved. One group of tests covers a single message: its index and type, then
 * its arguments, then its location and stack frames. The last test covers the paged list, whose
 * header is followed by those same message texts, numbered by position.
 */
#include "browser_tools/formatters/console.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace browser_tools::formatters::console;
using nlohmann::json;

TEST(FormatConsoleMessage, ArgumentTexts) {
  // Arguments are joined by one space, strings without quotes. A structured value becomes compact
  // JSON with sorted keys, so b, a comes out as a, b. An argument that is no object, or whose type
  // is no string, reads as "undefined".
  const std::vector<std::pair<json, std::string>> cases{
      {json::array({{{"type", "string"}, {"value", "count"}}, {{"type", "number"}, {"value", 3}}}),
       "count 3"},
      {json::array({{{"type", "object"}, {"description", "Object"}, {"className", "Object"}}}), "Object"},
      {json::array({{{"type", "undefined"}}}), "undefined"},
      {json::array({{{"type", "object"}, {"subtype", "null"}, {"value", nullptr}}}), "null"},
      {json::array({{{"type", "number"}, {"unserializableValue", "NaN"}, {"description", "NaN"}}}), "NaN"},
      {json::array({{{"type", "bigint"}, {"unserializableValue", "5n"}}}), "5n"},
      {json::array({{{"type", ""}}}), ""},
      {json::array({{{"value", {{"b", 1}, {"a", {true, 1.5, 2.0}}}}}}), "{\"a\":[true,1.5,2.0],\"b\":1}"},
      {json::array({{{"value", 1e16}}}), "1e16"},
      {json::array({7, {{"type", 7}}}), "undefined undefined"},
  };
  for (const auto& [args, text] : cases) {
    EXPECT_EQ(format_console_message(json{{"type", "log"}, {"args", args}}, 0), "[0] [log] " + text) << args;
  }
}

TEST(FormatConsoleMessage, FallbacksForTypeAndText) {
  // Malformed input still gives a line: a missing or non-string type becomes "log", and "text"
  // stands in when there are no arguments.
  const std::vector<std::pair<json, std::string>> cases{
      {json{{"type", "warning"}, {"args", {{{"value", "a"}}, {{"value", 3}}}}}, "[4] [warning] a 3"},
      {json{{"args", json::array()}, {"text", "from text"}}, "[4] [log] from text"},
      {json{{"args", "nope"}, {"text", 5}}, "[4] [log] "},
      {json{{"type", 3}}, "[4] [log] "},
      {json("just a string"), "[4] [log] "},
      {json(nullptr), "[4] [log] "},
  };
  for (const auto& [message, text] : cases) EXPECT_EQ(format_console_message(message, 4), text) << message;
}

TEST(FormatConsoleMessage, LocationAndStackFrames) {
  const json message = {
      {"type", "error"},
      {"args", {{{"type", "string"}, {"value", "boom"}}}},
      {"url", "http://h/page.html"},
      {"lineNumber", 3},
      {"stackTrace",
       {{"callFrames",
         {{{"functionName", ""}, {"url", "http://h/js/app.js"}, {"lineNumber", 10}, {"columnNumber", 4}},
          {{"functionName", "outer"}, {"url", "http://h/dir/"}, {"lineNumber", -1}},
          {{"url", "inline"}, {"lineNumber", 1.5}, {"columnNumber", 2}},
          {{"functionName", "f"}, {"url", ""}},
          "junk"}}}}};
  EXPECT_EQ(format_console_message(message, 1),
            "[1] [error] boom\n  at (http://h/page.html:3:0)"
            "\n  at  (app.js:10:4)"
            "\n  at outer (:0:0)"
            "\n  at <anonymous> (inline:0:2)"
            "\n  at f (<unknown>:0:0)"
            "\n  at <anonymous> (<unknown>:0:0)");
  EXPECT_EQ(format_console_message(json{{"stackTrace", {{"callFrames", {}}}}, {"url", ""}}, 0), "[0] [log] ");
}

TEST(FormatConsoleMessages, HeaderThenNumberedLines) {
  std::vector<json> messages;
  for (int i = 0; i < 5; ++i) messages.push_back({{"type", "log"}, {"args", {{{"value", i}}}}});
  // Page 2 of size 2 starts at (2 - 1) * 2 = 2, and five items round up to 3 pages.
  EXPECT_EQ(format_console_messages(messages, 2, 2),
            "Page 2/3 (5 items total)\n\n[2] [log] 2\n[3] [log] 3\n");
  // An empty list still counts as one page, whereas a page size of 0 gives zero pages.
  EXPECT_EQ(format_console_messages({}, 1, 25), "Page 1/1 (0 items total)\n\n");
  EXPECT_EQ(format_console_messages(messages, 1, 0), "Page 1/0 (5 items total)\n\n");
  // With older messages dropped, numbers go on from the first kept message's index.
  EXPECT_EQ(format_console_messages(messages, 2, 2, 7),
            "Page 2/3 (5 items total)\n\n[9] [log] 2\n[10] [log] 3\n");
}

}  // namespace
