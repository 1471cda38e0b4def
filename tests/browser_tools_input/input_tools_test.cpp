/*
 * Checks the input tools against the form page from two sides: the text each tool answers, and
 * what the page itself recorded in its event log and field values. Most tests first call
 * open_form, because uids exist only after a snapshot; they then look up uids by role and name and
 * pass them to the tools as JSON.
 */
#include "input_pages.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace browser_tools_test {
namespace {

class InputTools : public ::testing::Test {
 protected:
  // Declared before the browser, so it is destroyed after it and outlives the pages that load from
  // it.
  HttpServer server{input_pages()};
  BrowserHarness browser;

  // Loads the form and snapshots it, so its elements have uids.
  void open_form() {
    browser.navigate(server.url("/form.html"));
    // A failed ASSERT returns only from open_form; the calling test carries on.
    ASSERT_TRUE(browser.text("take_snapshot").starts_with("- RootWebArea \"Form\""));
  }
  // Reports a missing node but still returns a string, so the next tool call fails with a readable
  // answer instead of reading an empty optional.
  std::string uid(const std::string& role, const std::string& name) {
    const auto found = find_uid(browser, role, name);
    EXPECT_TRUE(found) << role << " " << name;
    return found.value_or("missing");
  }
  // Takes the element's DOM id, not a snapshot uid.
  std::string value_of(const std::string& id) {
    return browser.evaluate(fmt::format("document.getElementById('{}').value", id)).get<std::string>();
  }
  nlohmann::json events() { return browser.evaluate("window.events"); }
};

TEST_F(InputTools, UidsResolveOnlyAgainstTheLatestSnapshotOfTheSelectedPage) {
  browser.navigate(server.url("/form.html"));
  EXPECT_EQ(browser.text("click", R"({"uid": "e1"})"), "No snapshot taken yet. Call take_snapshot first.");
  open_form();
  struct Case {
    std::string tool;
    std::string params;
    std::string answer;
  };
  // The lookup is case-sensitive, and drag names the end that failed. "e0" is the root node, a uid
  // that exists, so the last case gets past the source and fails on the target.
  const std::vector<Case> cases{
      {"click", R"({"uid": "e9999"})", "Element with UID 'e9999' not found in snapshot"},
      {"click", R"({"uid": "E1"})", "Element with UID 'E1' not found in snapshot"},
      {"hover", R"({"uid": "nope"})", "Element with UID 'nope' not found in snapshot"},
      {"fill", R"({"uid": "nope", "value": "x"})", "Element with UID 'nope' not found in snapshot"},
      {"upload_file", R"({"uid": "nope", "files": []})", "Element with UID 'nope' not found in snapshot"},
      {"drag", R"({"from_uid": "nope", "to_uid": "e0"})",
       "Source: Element with UID 'nope' not found in snapshot"},
      {"drag", R"({"from_uid": "e0", "to_uid": "nope"})",
       "Target: Element with UID 'nope' not found in snapshot"},
  };
  for (const auto& [tool, params, answer] : cases)
    EXPECT_EQ(browser.text(tool, params), answer) << tool << " " << params;
  // open_form loaded the page afresh, so an empty log means none of the refused calls caused a
  // logged event.
  EXPECT_EQ(events(), nlohmann::json::array()) << "nothing reached the page";

  // A new page has no snapshot of its own.
  ASSERT_EQ(browser.text("new_page"), "Opened new page 2 at about:blank");
  EXPECT_EQ(browser.text("click", R"({"uid": "e1"})"), "No snapshot taken yet. Call take_snapshot first.");
  browser.deselect_page();
  EXPECT_EQ(browser.text("click", R"({"uid": "e1"})"), "No page selected");
  EXPECT_EQ(browser.text("drag", R"({"from_uid": "e1", "to_uid": "e2"})"), "Source: No page selected");
  // fill_form reports the missing page for each field, not once for the call.
  EXPECT_EQ(browser.text("fill_form", R"({"fields": [{"uid": "e1", "value": "x"}]})"),
            "'e1': No page selected");
}

TEST_F(InputTools, ClickHoverAndDragReachTheElements) {
  open_form();
  EXPECT_EQ(browser.text("click", fmt::format(R"({{"uid": "{}"}})", uid("button", "Submit"))),
            fmt::format("Clicked element '{}'", uid("button", "Submit")));
  // The page's handler may run after the tool has answered, so the result is polled. The name
  // field is untouched and still holds "old text".
  EXPECT_TRUE(eventually([&] { return browser.evaluate("result.textContent") == "Submitted old text"; }));

  const auto box = uid("image", "Red box");
  EXPECT_EQ(browser.text("hover", fmt::format(R"({{"uid": "{}"}})", box)),
            fmt::format("Hovered over '{}'", box));
  EXPECT_TRUE(eventually([&] { return browser.evaluate("events.includes('hover box')") == true; }));

  const auto source = uid("button", "Source");
  const auto target = uid("button", "Drop here");
  // Drops the entries left by the Submit click, which would otherwise show up in the mouse filter
  // below.
  browser.evaluate("events.length = 0");
  EXPECT_EQ(browser.text("drag", fmt::format(R"({{"from_uid": "{}", "to_uid": "{}"}})", source, target)),
            fmt::format("Dragged from '{}' to '{}'", source, target));
  EXPECT_EQ(browser.evaluate("events.filter(e => e.startsWith('mouse'))"),
            (nlohmann::json{"mousedown source", "mouseup target"}));
}

TEST_F(InputTools, ClickAtWritesShortestNumbers) {
  open_form();
  EXPECT_EQ(browser.text("click_at", R"({"x": 10, "y": 20.25})"), "Clicked at (10, 20.25)");
  EXPECT_EQ(browser.evaluate("events.at(-1)"), "click 10,20");  // the page sees whole pixels
  // A whole number loses its ".0", while 200.5 keeps its fraction.
  EXPECT_EQ(browser.text("click_at", R"({"x": 100.0, "y": 200.5})"), "Clicked at (100, 200.5)");
}

TEST_F(InputTools, FillReplacesWhatTheFieldHeld) {
  open_form();
  struct Case {
    std::string role;
    std::string name;
    std::string id;
    std::string value;
  };
  // Name starts as "old text" and Notes as "first line", so a fill that only appended would give
  // "old textAda Lovelace". The last case clears what the first one wrote.
  const std::vector<Case> cases{
      {"textbox", "Name", "name", "Ada Lovelace"},
      {"textbox", "Notes", "notes", "héllo wörld ✓"},
      {"textbox", "Email", "email", ""},
      {"textbox", "Name", "name", ""},  // an empty value still clears
  };
  for (const auto& c : cases) {
    const auto id = uid(c.role, c.name);
    EXPECT_EQ(browser.text("fill", nlohmann::json{{"uid", id}, {"value", c.value}}.dump()),
              fmt::format("Filled '{}' with '{}'", id, c.value));
    EXPECT_EQ(value_of(c.id), c.value) << c.name;
  }
  // The page sees focus, select-all as Ctrl+a, Backspace, then the value's characters.
  browser.evaluate("document.activeElement.blur(); events.length = 0");
  const auto email = uid("textbox", "Email");
  ASSERT_EQ(browser.text("fill", nlohmann::json{{"uid", email}, {"value", "ok"}}.dump()),
            fmt::format("Filled '{}' with 'ok'", email));
  // The comparison is exact: a mouse event in the log would fail it, so the field must gain focus
  // without a click.
  EXPECT_EQ(events(),
            (nlohmann::json{"focus email", "keydown a ctrl", "keydown Backspace", "keydown o", "keydown k"}));
}

TEST_F(InputTools, FillFormFillsEveryFieldItCanFind) {
  open_form();
  const auto name = uid("textbox", "Name");
  const auto notes = uid("textbox", "Notes");
  // The middle entry becomes the JSON array ["missing", "x"], because nlohmann makes an object
  // only when every element is a pair led by a string. The tool reads it as uid and value, so this
  // covers both ways to write a field.
  const nlohmann::json params = {
      {"fields", {{{"uid", name}, {"value", "Grace"}}, {"missing", "x"}, {{"uid", notes}, {"value", "n"}}}}};
  // An unknown uid does not stop the fields after it, and the answer keeps one line per field in
  // the order given.
  EXPECT_EQ(
      browser.text("fill_form", params.dump()),
      fmt::format("'{}': filled\n'missing': Element with UID 'missing' not found in snapshot\n'{}': filled",
                  name, notes));
  EXPECT_EQ(value_of("name"), "Grace");
  EXPECT_EQ(value_of("notes"), "n");
  EXPECT_EQ(browser.text("fill_form", R"({"fields": []})"), "");
}

TEST_F(InputTools, PressKeyAndTypeText) {
  open_form();
  // type_text takes no uid, so the click is what puts the focus in Email.
  ASSERT_EQ(browser.text("click", fmt::format(R"({{"uid": "{}"}})", uid("textbox", "Email"))),
            fmt::format("Clicked element '{}'", uid("textbox", "Email")));
  // Characters are counted, not bytes: "héllo" takes 6 bytes in UTF-8 but counts as 5.
  EXPECT_EQ(browser.text("type_text", R"({"text": "héllo"})"), "Typed '5' characters");
  EXPECT_EQ(browser.text("type_text", R"({"text": ""})"), "Typed '0' characters");
  EXPECT_EQ(value_of("email"), "héllo");

  struct Case {
    std::string key;
    std::string page_saw;
  };
  const std::vector<Case> cases{
      {"Escape", "keydown Escape"},
      {"Alt+Meta+x", "keydown x alt meta"},
      {"Control+Shift+K", "keydown K ctrl shift"},
      {"Enter", "keydown Enter"},
  };
  for (const auto& [key, page_saw] : cases) {
    EXPECT_EQ(browser.text("press_key", nlohmann::json{{"key", key}}.dump()),
              fmt::format("Pressed '{}'", key));
    // The page logs no keyup, so the keydown is the last entry.
    EXPECT_EQ(browser.evaluate("events.at(-1)"), page_saw) << key;
  }
}

TEST_F(InputTools, UploadFileSetsTheInputsFiles) {
  open_form();
  const auto path = std::filesystem::temp_directory_path() / "corvane-upload-a.txt";
  // The temporary stream closes at the end of this statement, so the content is written before the
  // upload.
  std::ofstream(path) << "hello";
  // Chrome's accessibility tree shows a file input as a button.
  const auto upload = uid("button", "Upload");
  EXPECT_EQ(browser.text("upload_file", nlohmann::json{{"uid", upload}, {"files", {path.string()}}}.dump()),
            "Uploaded 1 file(s)");
  EXPECT_EQ(browser.evaluate("[upload.files.length, upload.files[0].name]"),
            (nlohmann::json{1, "corvane-upload-a.txt"}));
  EXPECT_EQ(
      browser.text("upload_file", nlohmann::json{{"uid", upload}, {"files", nlohmann::json::array()}}.dump()),
      "Uploaded 0 file(s)");

  // This uid does resolve, so the refusal comes from Chrome and not from the snapshot lookup.
  const auto not_a_file_input = browser.text(
      "upload_file", nlohmann::json{{"uid", uid("button", "Submit")}, {"files", {path.string()}}}.dump());
  EXPECT_TRUE(not_a_file_input.starts_with("Upload error: CDP protocol error")) << not_a_file_input;
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace browser_tools_test
