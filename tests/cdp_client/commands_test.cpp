// The typed commands against a scripted peer: the exact commands each one sends and how it
// reads the answers.

#include "cdp_client/dom.hpp"
#include "cdp_client/emulation.hpp"
#include "cdp_client/extensions.hpp"
#include "cdp_client/input.hpp"
#include "cdp_client/network.hpp"
#include "cdp_client/page.hpp"
#include "cdp_client/target.hpp"
#include "cdp_client/tracing.hpp"

#include "test_support.hpp"

#include <simdjson.h>

#include <limits>

namespace cdp_test {
namespace {

using namespace cdp_client;

// The outcome overloads turn a success or an error into one string, so a case in a table can state
// either as plain text. Overload resolution on the result type picks the right one inside op, and
// a new command result type needs its own overload here.
std::string outcome(const CdpResult<void>& r) { return r ? "ok" : r.error().text(); }
// The value is printed as compact JSON, so a JSON null that came back as a success reads "null"
// and stays apart from an error text.
std::string outcome(const CdpResult<json>& r) { return r ? r->dump() : r.error().text(); }
// The "text:" prefix keeps returned text apart from error texts and from the "ok" of a command
// without a value.
std::string outcome(const CdpResult<std::string>& r) { return r ? "text:" + *r : r.error().text(); }
// Whole coordinates print without a decimal point, which is why the tables expect "(60, 45)".
std::string outcome(const CdpResult<input::Point>& r) {
  return r ? fmt::format("({}, {})", r->x, r->y) : r.error().text();
}
// Targets are written one after the other in list order, so the string also checks the order. An
// empty list gives an empty string, and a target without a browser context shows "-" in the last
// place.
std::string outcome(const CdpResult<std::vector<TargetInfo>>& r) {
  if (!r) return r.error().text();
  std::string text;
  for (const auto& t : *r)
    text += fmt::format("[{} {} {} {} {} {}]", t.target_id, t.type, t.title, t.url, t.attached,
                        t.browser_context_id.value_or("-"));
  return text;
}

// Both handles are built on one connection, so a case can call page commands or browser commands
// and find them recorded by the same peer.
struct Handles {
  CdpPage page;
  BrowserSession browser;
};

// One row of a table: an operation, the scripted answers, and the two things checked afterwards,
// the commands that went out and the outcome text.
struct Case {
  std::string what;
  // Calling it creates the coroutine for one run. The coroutine works on the Handles by reference,
  // so they must outlive it; run_cases keeps them in a local until the run has returned.
  std::function<asio::awaitable<std::string>(Handles&)> run;
  // Results by method; a method not listed answers {}; "error" answers with that error.
  std::map<std::string, json> results;
  // This list shows how far a sequence got. A case that stops early lists just the commands up to
  // the failure, even if the outcome text would look the same.
  std::vector<std::string> sent;  // "Method params" per command, in order
  std::string expected;
};

// Adapts a callable that returns an awaitable result to the shape Case::run needs: it awaits the
// result and passes it to the matching outcome overload. Cases that must look at more than the
// result, such as the page url, write their own coroutine instead.
template <class F>
std::function<asio::awaitable<std::string>(Handles&)> op(F f) {
  // The coroutine reaches f through the closure, not through a copy in its own frame, so the
  // closure must stay alive until the coroutine ends. It does, because it sits in the Case that
  // run_cases is iterating over.
  return [f](Handles& h) -> asio::awaitable<std::string> { co_return outcome(co_await f(h)); };
}

// Builds an answer that run_cases recognises by its "error" member and sends as an error response.
// For -32000 and "boom" the client is expected to report "CDP protocol error (code -32000): boom".
json protocol_error(int code, std::string message) {
  return {{"error", {{"code", code}, {"message", std::move(message)}}}};
}

// Each case gets its own loop, server and connection, so recorded commands and page state do not
// carry over from one row to the next.
void run_cases(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Loop loop;
    // The handler returns the messages to send back, here exactly one for each command. It reads c
    // by reference, which is sound because the server is destroyed before the iteration ends.
    ScriptedServer server(loop, [&](const json& command) -> std::vector<json> {
      // The lookup goes by method alone, so a method that is sent twice within a case gets the
      // same answer both times. That is how one entry for Input.dispatchMouseEvent can fail the
      // first press of a click.
      auto found = c.results.find(command["method"]);
      json answer = found == c.results.end() ? json::object() : found->second;
      // An "error" member moves to the top level of the response, next to the command's id. As a
      // consequence a successful result with a member of that name cannot be scripted through this
      // table.
      if (answer.is_object() && answer.contains("error"))
        return {json{{"id", command["id"]}, {"error", answer["error"]}}};
      // Other answers are sent as results whatever their type, so a case can script a bare number,
      // as the reload case does with 42.
      return {reply(command, answer)};
    });
    // A failed connection leaves the whole function, so the rows after it are not run.
    auto connection = loop.run(CdpConnection::connect(server.url()));
    ASSERT_TRUE(connection);
    // The page starts at "about:blank", which lets the navigate cases tell an updated url from an
    // untouched one.
    Handles handles{CdpPage{CdpSession{"S", *connection}, "T", "about:blank"}, BrowserSession{*connection}};
    // The operation runs to its end here, before the recorded commands are read below.
    EXPECT_EQ(loop.run(c.run(handles)), c.expected);
    // Commands are reduced to method and params. The id and the session id are dropped, so these
    // tables say nothing about them. Params are dumped with their keys in alphabetical order, and
    // expected strings must be written that way.
    std::vector<std::string> sent;
    for (const auto& command : server.commands(c.sent.size()))
      sent.push_back(command["method"].get<std::string>() + " " + command["params"].dump());
    EXPECT_EQ(sent, c.sent);
  }
}

// Covers how evaluate, navigate, reload and capture_screenshot read answers that succeed on the
// protocol level but report a failure inside the result, and answers of an unexpected shape.
TEST(PageCommandsTest, EvaluateNavigateReloadAndScreenshot) {
  // Expected from each evaluate case, whatever the answer: the script is sent once and a failure
  // causes no second attempt.
  const std::string eval = R"(Runtime.evaluate {"awaitPromise":true,"expression":"x","returnByValue":true})";
  auto evaluate = op([](Handles& h) { return h.page.evaluate("x"); });
  // For evaluate, {"result":{"type":"number","value":3}} gives 3, while a result without a value,
  // or one that is no object, gives null. The mere presence of exceptionDetails makes it a
  // failure, even when it is null or when a result value 1 stands beside it. If the details hold
  // no text, "Unknown error" takes its place. For screenshots, data that is no text is an error,
  // and quality 0 is still sent because it was given.
  run_cases({
      {"number value",
       evaluate,
       {{"Runtime.evaluate", {{"result", {{"type", "number"}, {"value", 3}}}}}},
       {eval},
       "3"},
      {"undefined", evaluate, {{"Runtime.evaluate", {{"result", {{"type", "undefined"}}}}}}, {eval}, "null"},
      {"no result object", evaluate, {{"Runtime.evaluate", {{"result", 5}}}}, {eval}, "null"},
      {"exception text",
       evaluate,
       {{"Runtime.evaluate",
         {{"exceptionDetails", {{"text", "Uncaught"}, {"exception", {{"x", 1}}}}},
          {"result", {{"value", 1}}}}}},
       {eval},
       "JavaScript evaluation failed: Uncaught"},
      {"exception without text",
       evaluate,
       {{"Runtime.evaluate", {{"exceptionDetails", {{"lineNumber", 0}}}}}},
       {eval},
       "JavaScript evaluation failed: Unknown error"},
      {"exception null",
       evaluate,
       {{"Runtime.evaluate", {{"exceptionDetails", nullptr}}}},
       {eval},
       "JavaScript evaluation failed: Unknown error"},
      {"exception with empty text",
       evaluate,
       {{"Runtime.evaluate", {{"exceptionDetails", {{"text", ""}}}}}},
       {eval},
       "JavaScript evaluation failed: "},
      {"protocol error passes through",
       evaluate,
       {{"Runtime.evaluate", protocol_error(-32000, "boom")}},
       {eval},
       "CDP protocol error (code -32000): boom"},
      {"navigate ok updates the url",
       [](Handles& h) -> asio::awaitable<std::string> {
         // Written without op because the url has to be read after navigate has finished.
         auto r = co_await h.page.navigate("https://a.test/");
         // A successful navigate stores the requested address in page.url, so both halves of the
         // string are checked together.
         co_return outcome(r) + " " + h.page.url;
       },
       {{"Page.navigate", {{"frameId", "F"}, {"errorText", ""}}}},
       {R"(Page.navigate {"url":"https://a.test/"})"},
       "ok https://a.test/"},
      {"navigate errorText keeps the url",
       [](Handles& h) -> asio::awaitable<std::string> {
         // The peer answers this command with a normal result, not with a protocol error. The
         // failure is found by looking at errorText inside that result.
         auto r = co_await h.page.navigate("https://nowhere.invalid/");
         // The url is expected to be "about:blank" still: it must not change until the navigation
         // is known to have been accepted.
         co_return outcome(r) + " " + h.page.url;
       },
       {{"Page.navigate", {{"errorText", "net::ERR_NAME_NOT_RESOLVED"}}}},
       {R"(Page.navigate {"url":"https://nowhere.invalid/"})"},
       "Navigation failed: net::ERR_NAME_NOT_RESOLVED about:blank"},
      {"navigate non-text errorText is success",
       op([](Handles& h) { return h.page.navigate("u"); }),
       {{"Page.navigate", {{"errorText", 3}}}},
       {R"(Page.navigate {"url":"u"})"},
       "ok"},
      {"reload ignores the result",
       op([](Handles& h) { return h.page.reload(); }),
       {{"Page.reload", 42}},
       {"Page.reload {}"},
       "ok"},
      {"png screenshot",
       op([](Handles& h) { return h.page.capture_screenshot("png", std::nullopt, std::nullopt, false); }),
       {{"Page.captureScreenshot", {{"data", "iVBOR"}}}},
       {R"(Page.captureScreenshot {"captureBeyondViewport":false,"format":"png"})"},
       "text:iVBOR"},
      {"jpeg with quality and clip",
       op([](Handles& h) {
         // Both optional arguments are given here and appear in the params; when they are
         // std::nullopt the members are left out altogether. The clip object is passed on as it
         // stands.
         return h.page.capture_screenshot("jpeg", 80, json{{"x", 1.5}}, true);
       }),
       {{"Page.captureScreenshot", {{"data", ""}}}},
       {R"(Page.captureScreenshot {"captureBeyondViewport":true,"clip":{"x":1.5},"format":"jpeg","quality":80})"},
       "text:"},
      {"screenshot data not text",
       op([](Handles& h) { return h.page.capture_screenshot("png", 0, std::nullopt, false); }),
       {{"Page.captureScreenshot", {{"data", 5}}}},
       {R"(Page.captureScreenshot {"captureBeyondViewport":false,"format":"png","quality":0})"},
       "Screenshot failed: No data in response"},
  });
}

// A history move takes two commands: the first reads the list and the current index, the second
// goes to the id of the entry one place before or after. Where there is no usable neighbour the
// call still succeeds, so the missing second command is the sign that nothing moved.
TEST(PageCommandsTest, HistoryMovesGoToTheNeighbouringEntryOrNowhere) {
  const std::string history = "Page.getNavigationHistory {}";
  auto back = op([](Handles& h) { return h.page.go_back(); });
  auto forward = op([](Handles& h) { return h.page.go_forward(); });
  // Builds n entries with ids from 10 upwards, so an id is never equal to its position. entries(4)
  // has the ids 10 to 13.
  auto entries = [](int n) {
    json list = json::array();
    // The id is the part the move needs; other cases build entries with an id alone.
    for (int i = 0; i < n; ++i) list.push_back({{"id", 10 + i}, {"url", "u"}});
    return list;
  };
  // Forward from index 2 of four entries aims at position 3 and sends id 13. Back from index 5 of
  // three entries aims at 4, which is outside the list, so nothing is sent. Forward from the
  // largest 64-bit index has no next number and must end without a move, too. A missing index
  // makes forward aim at position 1, while the fractional index 1.5 leads back nowhere. The id "2"
  // is text and therefore not usable.
  run_cases({
      {"back at the start",
       back,
       {{"Page.getNavigationHistory", {{"currentIndex", 0}, {"entries", entries(3)}}}},
       {history},
       "ok"},
      {"back from 1",
       back,
       {{"Page.getNavigationHistory", {{"currentIndex", 1}, {"entries", {{{"id", 7}}, {{"id", 9}}}}}}},
       {history, R"(Page.navigateToHistoryEntry {"entryId":7})"},
       "ok"},
      {"back with a fractional index",
       back,
       {{"Page.getNavigationHistory", {{"currentIndex", 1.5}, {"entries", entries(3)}}}},
       {history},
       "ok"},
      {"back past the list",
       back,
       {{"Page.getNavigationHistory", {{"currentIndex", 5}, {"entries", entries(3)}}}},
       {history},
       "ok"},
      {"forward at the end",
       forward,
       {{"Page.getNavigationHistory", {{"currentIndex", 2}, {"entries", entries(3)}}}},
       {history},
       "ok"},
      {"forward to the fourth",
       forward,
       {{"Page.getNavigationHistory", {{"currentIndex", 2}, {"entries", entries(4)}}}},
       {history, R"(Page.navigateToHistoryEntry {"entryId":13})"},
       "ok"},
      {"forward from the largest index",
       forward,
       {{"Page.getNavigationHistory",
         {{"currentIndex", std::numeric_limits<std::int64_t>::max()}, {"entries", entries(3)}}}},
       {history},
       "ok"},
      {"forward without an index aims at 1",
       forward,
       {{"Page.getNavigationHistory", {{"entries", entries(2)}}}},
       {history, R"(Page.navigateToHistoryEntry {"entryId":11})"},
       "ok"},
      {"entry without a usable id",
       forward,
       {{"Page.getNavigationHistory", {{"currentIndex", 0}, {"entries", {{{"id", 1}}, {{"id", "2"}}}}}}},
       {history},
       "ok"},
      {"entries not a list",
       forward,
       {{"Page.getNavigationHistory", {{"currentIndex", 0}, {"entries", {{"id", 1}}}}}},
       {history},
       "ok"},
      {"history fails",
       back,
       {{"Page.getNavigationHistory", protocol_error(-32000, "gone")}},
       {history},
       "CDP protocol error (code -32000): gone"},
      {"move fails",
       back,
       {{"Page.getNavigationHistory", {{"currentIndex", 1}, {"entries", entries(2)}}},
        {"Page.navigateToHistoryEntry", protocol_error(-32000, "no")}},
       {history, R"(Page.navigateToHistoryEntry {"entryId":10})"},
       "CDP protocol error (code -32000): no"},
  });
}

// The centre is found in three steps: resolve the node to an object id, scroll it into view, then
// ask for the box model of that object. The scroll comes before the box model because it can move
// the element, and coordinates read earlier would be stale.
TEST(InputCommandsTest, ElementCenterFromTheContentQuad) {
  // The full sequence. It is also expected when scrolling fails, since that error is ignored, and
  // when the box model turns out unusable. Only an unresolved node stops after the first command.
  const std::vector<std::string> all{R"(DOM.resolveNode {"backendNodeId":42})",
                                     R"(DOM.scrollIntoViewIfNeeded {"backendNodeId":42})",
                                     R"(DOM.getBoxModel {"objectId":"O-1"})"};
  auto center = op([](Handles& h) { return input::get_element_center(h.page.session, 42); });
  // The id "O-1" comes back in the expected DOM.getBoxModel params, which shows that the resolved
  // object is the one being measured.
  const json resolved = {{"object", {{"objectId", "O-1"}}}};
  // Wraps a content quad, a flat list of alternating x and y values, in the shape of a
  // DOM.getBoxModel result.
  auto box = [](json content) { return json{{"model", {{"content", content}}}}; };
  // In the first case x is (10 + 110 + 110 + 10) / 4 = 60 and y is (20 + 20 + 70 + 70) / 4 = 45.
  // With a text among the x values the divisor shrinks: (10 + 40 + 10) / 3 = 20, while y stays at
  // 8 / 4 = 2. Ten numbers are averaged as five pairs, 20 / 5 = 4 on both axes. Six numbers are
  // too few, and an axis without a single number is rejected, which also avoids dividing by zero.
  run_cases({
      {"average of the corners",
       center,
       {{"DOM.resolveNode", resolved}, {"DOM.getBoxModel", box({10, 20, 110, 20, 110, 70, 10, 70})}},
       all,
       "(60, 45)"},
      {"scroll error ignored",
       center,
       {{"DOM.resolveNode", resolved},
        {"DOM.scrollIntoViewIfNeeded", protocol_error(-32000, "x")},
        {"DOM.getBoxModel", box({0, 0, 2, 0, 2, 2, 0, 2})}},
       all,
       "(1, 1)"},
      {"a text x value is skipped",
       center,
       {{"DOM.resolveNode", resolved}, {"DOM.getBoxModel", box({10, 0, "a", 0, 40, 4, 10, 4})}},
       all,
       "(20, 2)"},
      {"longer quads average all pairs",
       center,
       {{"DOM.resolveNode", resolved}, {"DOM.getBoxModel", box({0, 0, 4, 0, 4, 4, 0, 4, 12, 12})}},
       all,
       "(4, 4)"},
      {"unresolved node",
       center,
       {{"DOM.resolveNode", {{"object", {{"type", "object"}}}}}},
       {all[0]},
       "Element not found for uid: Could not resolve node 42"},
      {"no content",
       center,
       {{"DOM.resolveNode", resolved}, {"DOM.getBoxModel", {{"model", json::object()}}}},
       all,
       "Element not found for uid: No box model for element"},
      {"six numbers",
       center,
       {{"DOM.resolveNode", resolved}, {"DOM.getBoxModel", box({1, 2, 3, 4, 5, 6})}},
       all,
       "Element not found for uid: Invalid box model coordinates"},
      {"no numeric y value",
       center,
       {{"DOM.resolveNode", resolved}, {"DOM.getBoxModel", box({1, "a", 3, "b", 5, "c", 7, "d"})}},
       all,
       "Element not found for uid: Invalid box model coordinates"},
      {"box model fails",
       center,
       {{"DOM.resolveNode", resolved},
        {"DOM.getBoxModel", protocol_error(-32000, "Could not compute box model.")}},
       all,
       "CDP protocol error (code -32000): Could not compute box model."},
  });
}

// Checks the exact event sequences for mouse, keys and typed text, and that a sequence ends at its
// first failing command.
TEST(InputCommandsTest, MouseAndKeyEvents) {
  // The trailing space matters: run_cases joins method and params with one space.
  const std::string mouse = "Input.dispatchMouseEvent ";
  const std::string key = "Input.dispatchKeyEvent ";
  // A key press is a keyDown and a keyUp, and just the first carries text, provided the key types
  // something. Enter types a carriage return, "a" with modifiers 2 sends the selectAll command and
  // no text, and "é" has text but no key code. A longer unknown name such as "MediaPlay" is sent
  // without text. type_text goes by characters, not bytes: "aé" is three bytes in UTF-8 but gives
  // two groups of rawKeyDown, insertText and keyUp. Whole coordinates appear as 40.0 because they
  // are sent as floating-point numbers.
  run_cases({
      {"focus",
       op([](Handles& h) { return input::focus_element(h.page.session, 7); }),
       {},
       {R"(DOM.focus {"backendNodeId":7})"},
       "ok"},
      {"click",
       op([](Handles& h) { return input::click(h.page.session, 12.5, 40, "left"); }),
       {},
       {mouse + R"({"button":"left","clickCount":1,"type":"mousePressed","x":12.5,"y":40.0})",
        mouse + R"({"button":"left","clickCount":1,"type":"mouseReleased","x":12.5,"y":40.0})"},
       "ok"},
      {"click stops after a failed press",
       op([](Handles& h) { return input::click(h.page.session, 1, 2, "right"); }),
       {{"Input.dispatchMouseEvent", protocol_error(-32602, "bad")}},
       {mouse + R"({"button":"right","clickCount":1,"type":"mousePressed","x":1.0,"y":2.0})"},
       "CDP protocol error (code -32602): bad"},
      {"move",
       op([](Handles& h) { return input::mouse_move(h.page.session, 3, 4.25); }),
       {},
       {mouse + R"({"type":"mouseMoved","x":3.0,"y":4.25})"},
       "ok"},
      {"drag",
       op([](Handles& h) { return input::drag(h.page.session, 1, 2, 30, 40); }),
       {},
       {mouse + R"({"button":"left","clickCount":1,"type":"mousePressed","x":1.0,"y":2.0})",
        mouse + R"({"button":"left","type":"mouseMoved","x":30.0,"y":40.0})",
        mouse + R"({"button":"left","clickCount":1,"type":"mouseReleased","x":30.0,"y":40.0})"},
       "ok"},
      {"Enter types a carriage return",
       op([](Handles& h) { return input::press_key(h.page.session, "Enter", 0); }),
       {},
       {key +
            R"({"code":"Enter","key":"Enter","modifiers":0,"nativeVirtualKeyCode":13,"text":"\r","type":"keyDown","windowsVirtualKeyCode":13})",
        key +
            R"({"code":"Enter","key":"Enter","modifiers":0,"nativeVirtualKeyCode":13,"type":"keyUp","windowsVirtualKeyCode":13})"},
       "ok"},
      {"Ctrl+A types nothing",
       op([](Handles& h) { return input::press_key(h.page.session, "a", 2); }),
       {},
       {key +
            R"({"code":"KeyA","commands":["selectAll"],"key":"a","modifiers":2,"nativeVirtualKeyCode":65,"type":"keyDown","windowsVirtualKeyCode":65})",
        key +
            R"({"code":"KeyA","key":"a","modifiers":2,"nativeVirtualKeyCode":65,"type":"keyUp","windowsVirtualKeyCode":65})"},
       "ok"},
      {"Shift+? types it",
       op([](Handles& h) { return input::press_key(h.page.session, "?", 8); }),
       {},
       {key +
            R"({"code":"Slash","key":"?","modifiers":8,"nativeVirtualKeyCode":191,"text":"?","type":"keyDown","windowsVirtualKeyCode":191})",
        key +
            R"({"code":"Slash","key":"?","modifiers":8,"nativeVirtualKeyCode":191,"type":"keyUp","windowsVirtualKeyCode":191})"},
       "ok"},
      {"Backspace",
       op([](Handles& h) { return input::press_key(h.page.session, "Backspace", 0); }),
       {},
       {key +
            R"({"code":"Backspace","key":"Backspace","modifiers":0,"nativeVirtualKeyCode":8,"type":"keyDown","windowsVirtualKeyCode":8})",
        key +
            R"({"code":"Backspace","key":"Backspace","modifiers":0,"nativeVirtualKeyCode":8,"type":"keyUp","windowsVirtualKeyCode":8})"},
       "ok"},
      {"a character off the layout",
       op([](Handles& h) { return input::press_key(h.page.session, "é", 0); }),
       {},
       {key + R"({"key":"é","modifiers":0,"text":"é","type":"keyDown"})",
        key + R"({"key":"é","modifiers":0,"type":"keyUp"})"},
       "ok"},
      {"an unknown key name",
       op([](Handles& h) { return input::press_key(h.page.session, "MediaPlay", 0); }),
       {},
       {key + R"({"key":"MediaPlay","modifiers":0,"type":"keyDown"})",
        key + R"({"key":"MediaPlay","modifiers":0,"type":"keyUp"})"},
       "ok"},
      {"key-up not sent after a failed key-down",
       op([](Handles& h) { return input::press_key(h.page.session, "x", 0); }),
       {{"Input.dispatchKeyEvent", protocol_error(-32000, "k")}},
       {key +
        R"({"code":"KeyX","key":"x","modifiers":0,"nativeVirtualKeyCode":88,"text":"x","type":"keyDown","windowsVirtualKeyCode":88})"},
       "CDP protocol error (code -32000): k"},
      {"type text, one character at a time",
       op([](Handles& h) { return input::type_text(h.page.session, "aé"); }),
       {},
       {key + R"({"key":"a","type":"rawKeyDown"})", R"(Input.insertText {"text":"a"})",
        key + R"({"key":"a","type":"keyUp"})", key + R"({"key":"é","type":"rawKeyDown"})",
        R"(Input.insertText {"text":"é"})", key + R"({"key":"é","type":"keyUp"})"},
       "ok"},
      {"type nothing", op([](Handles& h) { return input::type_text(h.page.session, ""); }), {}, {}, "ok"},
      {"type stops at the first failure",
       op([](Handles& h) { return input::type_text(h.page.session, "ab"); }),
       {{"Input.insertText", protocol_error(-32000, "t")}},
       {key + R"({"key":"a","type":"rawKeyDown"})", R"(Input.insertText {"text":"a"})"},
       "CDP protocol error (code -32000): t"},
  });
}

// Tests the helper on its own: it picks the values of one axis from a flat quad and leaves out
// what is not a number, without shifting the positions of the rest.
TEST(InputCommandsTest, QuadAxisValuesTakeEverySecondNumber) {
  // The even positions hold 1, "x", 5 and -7, the odd ones 2.5, 4, null and 8. Signed, unsigned
  // and fractional numbers are mixed on purpose, as they have to come out as doubles alike.
  const json quad = {1, 2.5, "x", 4, 5, nullptr, -7, 8u};
  EXPECT_EQ(input::quad_axis_values(quad, 0), (std::vector<double>{1, 5, -7}));
  EXPECT_EQ(input::quad_axis_values(quad, 1), (std::vector<double>{2.5, 4, 8}));
  // Something other than a list yields no values instead of an exception, so the caller can report
  // bad coordinates itself.
  EXPECT_TRUE(input::quad_axis_values(json::object(), 0).empty());
}

// One table for the smaller command groups. They differ in how strictly they read an answer: some
// require a field, some fall back to a default and some ignore the result.
TEST(OtherCommandsTest, TargetDomEmulationNetworkTracingAndExtensions) {
  // Holds the fields a target description has in these cases; the variants below are copies with
  // one or two members changed.
  const json target = {
      {"targetId", "T1"}, {"type", "page"}, {"title", "t"}, {"url", "u"}, {"attached", false}};
  // A null context must read like an absent one and show as "-", and the additional member
  // canAccessOpener must not make parsing fail.
  json with_extras = target;
  with_extras["browserContextId"] = nullptr;
  with_extras["canAccessOpener"] = false;
  json with_context = target;
  with_context["browserContextId"] = "C";
  // With "attached" gone the call has to fail and name the missing field, not fill in false.
  json lacking = target;
  lacking.erase("attached");
  auto targets = op([](Handles& h) { return target::get_targets(h.browser); });
  const std::string get = "Target.getTargets {}";
  // A missing targetInfos counts as an empty list, but the number 1 in its place is a parse error.
  // create_target insists on a text id, while load_unpacked answers a missing id with empty text.
  // close_target succeeds even when the peer reports "success": false. A box model of null is
  // returned as a value; if the member is absent, the error names the node, here -3. Tracing
  // options are left out of the params when they are std::nullopt.
  run_cases({
      {"targets",
       targets,
       {{"Target.getTargets", {{"targetInfos", {with_extras, with_context}}}}},
       {get},
       "[T1 page t u false -][T1 page t u false C]"},
      {"no targets", targets, {{"Target.getTargets", {{"targetInfos", json::array()}}}}, {get}, ""},
      {"no targetInfos", targets, {}, {get}, ""},
      {"target lacking attached",
       targets,
       {{"Target.getTargets", {{"targetInfos", {lacking}}}}},
       {get},
       "Failed to parse CDP response: missing field `attached`"},
      {"targetInfos not a list",
       targets,
       {{"Target.getTargets", {{"targetInfos", 1}}}},
       {get},
       "Failed to parse CDP response: invalid type: integer `1`, expected a sequence"},
      {"create",
       op([](Handles& h) { return target::create_target(h.browser, "about:blank", false); }),
       {{"Target.createTarget", {{"targetId", "NEW"}}}},
       {R"(Target.createTarget {"background":false,"url":"about:blank"})"},
       "text:NEW"},
      {"create without id",
       op([](Handles& h) { return target::create_target(h.browser, "x", true); }),
       {{"Target.createTarget", {{"targetId", 5}}}},
       {R"(Target.createTarget {"background":true,"url":"x"})"},
       "Target not found: No targetId in createTarget response"},
      {"close",
       op([](Handles& h) { return target::close_target(h.browser, "T1"); }),
       {{"Target.closeTarget", {{"success", false}}}},
       {R"(Target.closeTarget {"targetId":"T1"})"},
       "ok"},
      {"box model",
       op([](Handles& h) { return dom::get_box_model(h.page.session, 9); }),
       {{"DOM.getBoxModel", {{"model", {{"width", 3}}}}}},
       {R"(DOM.getBoxModel {"backendNodeId":9})"},
       R"({"width":3})"},
      {"null box model",
       op([](Handles& h) { return dom::get_box_model(h.page.session, 9); }),
       {{"DOM.getBoxModel", {{"model", nullptr}}}},
       {R"(DOM.getBoxModel {"backendNodeId":9})"},
       "null"},
      {"no box model",
       op([](Handles& h) { return dom::get_box_model(h.page.session, -3); }),
       {},
       {R"(DOM.getBoxModel {"backendNodeId":-3})"},
       "Element not found for uid: No box model for node -3"},
      {"files",
       op([](Handles& h) {
         // The paths go out in the given order and unaltered, with the space in "/b c" left as it
         // is.
         return dom::set_file_input_files(h.page.session, 4, {"/a", "/b c"});
       }),
       {},
       {R"(DOM.setFileInputFiles {"backendNodeId":4,"files":["/a","/b c"]})"},
       "ok"},
      {"no files",
       op([](Handles& h) { return dom::set_file_input_files(h.page.session, 4, {}); }),
       {},
       {R"(DOM.setFileInputFiles {"backendNodeId":4,"files":[]})"},
       "ok"},
      {"device metrics",
       op([](Handles& h) {
         // The scale factor 2 is sent as 2.0, whereas width and height remain integers.
         return emulation::set_device_metrics_override(h.page.session, 375, 667, 2, true);
       }),
       {},
       {R"(Emulation.setDeviceMetricsOverride {"deviceScaleFactor":2.0,"height":667,"mobile":true,"width":375})"},
       "ok"},
      {"cpu",
       op([](Handles& h) { return emulation::set_cpu_throttling_rate(h.page.session, 4); }),
       {},
       {R"(Emulation.setCPUThrottlingRate {"rate":4.0})"},
       "ok"},
      {"geolocation",
       op([](Handles& h) {
         // Without an accuracy the command sends 1.0, so the member is present either way.
         return emulation::set_geolocation_override(h.page.session, 52.5, 13, std::nullopt);
       }),
       {},
       {R"(Emulation.setGeolocationOverride {"accuracy":1.0,"latitude":52.5,"longitude":13.0})"},
       "ok"},
      {"geolocation with accuracy",
       op([](Handles& h) { return emulation::set_geolocation_override(h.page.session, 0, 0, 25.5); }),
       {},
       {R"(Emulation.setGeolocationOverride {"accuracy":25.5,"latitude":0.0,"longitude":0.0})"},
       "ok"},
      {"media",
       op([](Handles& h) {
         // Each name and value pair becomes one object in "features". The list is sent even when
         // it has no entries, as the next case shows.
         return emulation::set_emulated_media(h.page.session, {{"prefers-color-scheme", "dark"}});
       }),
       {},
       {R"(Emulation.setEmulatedMedia {"features":[{"name":"prefers-color-scheme","value":"dark"}]})"},
       "ok"},
      {"no media features",
       op([](Handles& h) { return emulation::set_emulated_media(h.page.session, {}); }),
       {},
       {R"(Emulation.setEmulatedMedia {"features":[]})"},
       "ok"},
      {"network",
       op([](Handles& h) {
         // The numbers are latency, download and upload in this order. The three differ, so a
         // mix-up of arguments would show in the params.
         return network::emulate_network_conditions(h.page.session, false, 150, 204800, 96000);
       }),
       {},
       {R"(Network.emulateNetworkConditions {"downloadThroughput":204800.0,"latency":150.0,"offline":false,"uploadThroughput":96000.0})"},
       "ok"},
      {"trace with interval",
       op([](Handles& h) { return tracing::start_tracing(h.page.session, std::nullopt, 500); }),
       {},
       {R"(Tracing.start {"bufferUsageReportingInterval":500.0})"},
       "ok"},
      {"trace with categories",
       op([](Handles& h) { return tracing::start_tracing(h.page.session, "", std::nullopt); }),
       {},
       {R"(Tracing.start {"categories":""})"},
       "ok"},
      {"trace plain",
       op([](Handles& h) { return tracing::start_tracing(h.page.session, std::nullopt, std::nullopt); }),
       {},
       {"Tracing.start {}"},
       "ok"},
      {"trace end",
       op([](Handles& h) { return tracing::end_tracing(h.page.session); }),
       {{"Tracing.end", protocol_error(-32000, "Tracing is not started")}},
       {"Tracing.end {}"},
       "CDP protocol error (code -32000): Tracing is not started"},
      {"load extension",
       op([](Handles& h) { return extensions::load_unpacked(h.browser, "/ext"); }),
       {{"Extensions.loadUnpacked", {{"id", "abc"}}}},
       {R"(Extensions.loadUnpacked {"path":"/ext"})"},
       "text:abc"},
      {"load extension without id",
       op([](Handles& h) { return extensions::load_unpacked(h.browser, "/ext"); }),
       {},
       {R"(Extensions.loadUnpacked {"path":"/ext"})"},
       "text:"},
      {"uninstall",
       op([](Handles& h) { return extensions::uninstall(h.browser, "abc"); }),
       {},
       {R"(Extensions.uninstall {"id":"abc"})"},
       "ok"},
      {"trigger",
       op([](Handles& h) { return extensions::trigger_action(h.browser, "abc", "T1"); }),
       {},
       {R"(Extensions.triggerAction {"id":"abc","targetId":"T1"})"},
       "ok"},
  });
}

}  // namespace
}  // namespace cdp_test

namespace cdp_test {
namespace {

// Copies the text into a buffer with the extra bytes simdjson needs behind its input. The length
// comes from the string_view, so a NUL byte inside the text does not cut it short.
cdp_client::RawMessage raw(std::string_view text) {
  return std::make_shared<const simdjson::padded_string>(text);
}

// The events of "Tracing.dataCollected" messages as one array text, each event as it was sent.
TEST(TraceEventsTextTest, JoinsTheEventsOfEveryMessageAsTheyStand) {
  // One collector is used throughout, so each check also depends on what the calls before it added
  // or refused.
  cdp_client::tracing::TraceEventsText events;
  EXPECT_EQ(events.take(), "");
  EXPECT_TRUE(events.add(raw(
      R"({"method":"Tracing.dataCollected","params":{"value":[{"ts":1.50,"name":"a\u0041"}]},"sessionId":"S"})")));
  // An empty list is a valid message, so add accepts it, but it must leave neither a part nor a
  // stray comma in the joined text.
  EXPECT_TRUE(events.add(raw(R"({"params":{"value":[ ]}})")));
  EXPECT_TRUE(events.add(raw(R"({"value":[{"ts":2},{"name":"lone \ud800"}]})")));
  // No list of events, or a message that is not JSON as a whole, wherever the fault stands:
  // nothing is added.
  const std::string unreadable[] = {
      R"({"params":{"value":{"ts":3}}})",
      R"({"params":{}})",
      "not json",
      R"({"":,})",
      R"({"method":"Tracing.dataCollected","x":[1,2})",
      R"({"value":[{"ts":1}],,})",
      R"({"method":"Tracing.dataCollected","params":{"value":[{"name":"A","ph":"X","ts":1,"dur":2,"pid":1,"tid":1}]},"x":[1,2})",
      std::string(R"({"method":"Tracing.dataCollected","params":{"value":[{"name":"A","ts":1)") +
          std::string("\0junk}]}}", 10),
      R"({"method":"Tracing.dataCollected","params":{"value":[1,,2]}})",
      R"({"params":{"value":[{"ts":4}]}}})",
  };
  // Several of these hold a readable event ahead of the fault. add must therefore check the whole
  // message before it keeps anything, or the checks on parts and take below would find the event
  // named "A".
  for (const auto& text : unreadable) EXPECT_FALSE(events.add(raw(text))) << text;
  // Each message's events also stand alone, for a reader that takes them one message at a time.
  EXPECT_EQ(events.parts(), (std::vector<std::string_view>{R"([{"ts":1.50,"name":"a\u0041"}])",
                                                           R"([{"ts":2},{"name":"lone \ufffd"}])"}));
  // The parts lose their own brackets and are joined with commas into one list, three events from
  // two messages.
  EXPECT_EQ(events.take(), R"([{"ts":1.50,"name":"a\u0041"},{"ts":2},{"name":"lone \ufffd"}])");
  // take hands the text over and resets the collector, so neither parts nor a second take finds
  // the old events again.
  EXPECT_TRUE(events.parts().empty());
  EXPECT_EQ(events.take(), "");
}

}  // namespace
}  // namespace cdp_test
