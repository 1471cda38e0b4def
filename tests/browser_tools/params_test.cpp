// Reading the browser tools' parameter records: shapes, defaults, null rules and messages.
#include <browser_tools/dispatcher/params.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using namespace browser_tools::dispatcher::params;

// Feeds JSON texts to read<Record>() and checks either the exact message and place of a refusal,
// or the fields of the record that came back. Refusals go through this adapter, which has the same
// signature for every record type, so a single table can mix them. Accepted inputs need checks on
// different fields, so their table holds a small lambda per row instead.
template <class Record>
std::string failure(std::string_view text) {
  auto record = read<Record>(text);
  // An input that is accepted by mistake yields a text matching no expected message, so the row
  // fails readably and error() isn't called on a success.
  return record ? "read without error" : record.error();
}

struct FailureCase {
  // An instance such as failure<ClickParams>, which fixes the record type for the row.
  std::string (*reader)(std::string_view);
  std::string input;
  std::string message;
};

TEST(ParamsTest, RefusedInputsGiveTheReadersMessageAndPlace) {
  // Valid JSON apart from its depth. The prefix takes 5 columns, so the brackets start at column 6
  // and column 132 is the 127th of them; with the outer object that is level 128, where reading
  // stops. ClickParams has no field x, so the limit holds in skipped members too.
  const std::string deep = "{\"x\":" + std::string(200, '[') + std::string(200, ']') + "}";
  // The place follows the kind of error. A bad value is reported at its last character, so
  // 4294967296, one above the u32 range, ends at column 19. A missing field is reported at the
  // closing brace of the object lacking it, column 23 for the inner form field. A repeated field
  // is refused at the end of its second key, even with an equal value. A field with a default may
  // be absent but not null, as page and format show.
  const FailureCase cases[] = {
      {failure<ClickParams>, "[]",
       "invalid length 0, expected struct ClickParams with 1 element at line 1 column 2"},
      {failure<WaitForParams>, "[]",
       "invalid length 0, expected struct WaitForParams with 2 elements at line 1 column 2"},
      {failure<ClickParams>, R"(["e1",])", "trailing comma at line 1 column 7"},
      {failure<TakeScreenshotParams>, R"(["png",null,false,null,1])",
       "trailing characters at line 1 column 24"},
      {failure<UploadFileParams>, R"(["e1"])",
       "invalid length 1, expected struct UploadFileParams with 2 elements at line 1 column 6"},
      {failure<DragParams>, R"({"from_uid":"e1"})", "missing field `to_uid` at line 1 column 17"},
      {failure<ClickParams>, "{}", "missing field `uid` at line 1 column 2"},
      {failure<ClickParams>, R"({"uid":"e1","uid":"e1"})", "duplicate field `uid` at line 1 column 17"},
      {failure<ClickParams>, "null", "invalid type: null, expected struct ClickParams at line 1 column 4"},
      {failure<SelectPageParams>, R"({"page_id":-1})",
       "invalid value: integer `-1`, expected u32 at line 1 column 13"},
      {failure<SelectPageParams>, R"({"page_id":1.0})",
       "invalid type: floating point `1.0`, expected u32 at line 1 column 14"},
      {failure<SelectPageParams>, R"({"page_id":"1"})",
       "invalid type: string \"1\", expected u32 at line 1 column 14"},
      {failure<ResizePageParams>, R"({"width":4294967296,"height":1})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 19"},
      {failure<WaitForParams>, R"({"texts":[],"timeout_ms":-1})",
       "invalid value: integer `-1`, expected u64 at line 1 column 27"},
      {failure<EmulateParams>, R"({"viewport_width":-1})",
       "invalid value: integer `-1`, expected u32 at line 1 column 20"},
      {failure<ClickAtParams>, R"({"x":"a","y":1})",
       "invalid type: string \"a\", expected f64 at line 1 column 8"},
      {failure<GetConsoleMessageParams>, R"({"index":-1})",
       "invalid value: integer `-1`, expected usize at line 1 column 11"},
      {failure<ListConsoleMessagesParams>, R"({"page":null})",
       "invalid type: null, expected usize at line 1 column 12"},
      {failure<TakeScreenshotParams>, R"({"format":null})",
       "invalid type: null, expected a string at line 1 column 14"},
      {failure<HandleDialogParams>, R"({"accept":"yes"})",
       "invalid type: string \"yes\", expected a boolean at line 1 column 15"},
      {failure<WaitForParams>, R"({"texts":"Done"})",
       "invalid type: string \"Done\", expected a sequence at line 1 column 15"},
      {failure<WaitForParams>, R"({"texts":[1]})",
       "invalid type: integer `1`, expected a string at line 1 column 11"},
      {failure<LighthouseAuditParams>, R"({"categories":null})",
       "invalid type: null, expected a sequence at line 1 column 18"},
      {failure<FillFormParams>, R"({"fields":[{"uid":"e1"}]})", "missing field `value` at line 1 column 23"},
      {failure<FillFormParams>, R"({"fields":[7]})",
       "invalid type: integer `7`, expected struct FormField at line 1 column 12"},
      {failure<TakeMemorySnapshotParams>, "[1]", "trailing characters at line 1 column 2"},
      {failure<TakeMemorySnapshotParams>, "5",
       "invalid type: integer `5`, expected struct TakeMemorySnapshotParams at line 1 column 1"},
      {failure<ClickParams>, R"({"uid":"e1"} x)", "trailing characters at line 1 column 14"},
      {failure<ClickParams>, "\u00a0{\"uid\":\"e1\"}", "expected value at line 1 column 1"},
      {failure<ListExtensionsParams>, "not json", "expected ident at line 1 column 2"},
      {failure<ClickParams>, R"({"uid":"e1","x":[1,})", "expected value at line 1 column 20"},
      {failure<ClickParams>, deep, "recursion limit exceeded at line 1 column 132"},
  };
  // The input is printed on failure because many rows share the same record and reader.
  for (const auto& c : cases) EXPECT_EQ(c.reader(c.input), c.message) << c.input;
}

struct ReadCase {
  std::string label;
  // True when the record was read and its fields match. The lambdas test the result before using
  // it, so a refused input gives false instead of a bad access.
  std::function<bool()> holds;
};

TEST(ParamsTest, AcceptedInputsFillFieldsAndDefaults) {
  const ReadCase cases[] = {
      {"unknown members are skipped, however nested",
       [] {
         // The skipped member nests arrays, an object and a null, so skipping has to find the
         // matching end and leave uid untouched.
         auto r = read<ClickParams>(R"({"uid":"e1","extra":[{"a":[1,{}]},null]})");
         return r && r->uid == "e1";
       }},
      {"array form equals the object form",
       [] {
         auto r = read<ClickParams>(R"(["e1"])");
         return r && r->uid == "e1";
       }},
      {"white space and line breaks around the record",
       [] {
         auto r = read<ClickParams>(" \r\n\t{\"uid\" : \"e1\"}\n ");
         return r && r->uid == "e1";
       }},
      {"integers are numbers",
       [] {
         // Widening goes one way: 10 is accepted as a floating-point 10.0, while the refused table
         // shows 1.0 rejected for a u32.
         auto r = read<ClickAtParams>(R"({"x":10,"y":20})");
         return r && r->x == 10.0 && r->y == 20.0;
       }},
      {"screenshot defaults",
       [] {
         auto r = read<TakeScreenshotParams>("{}");
         return r && r->format == "png" && !r->quality && !r->full_page && !r->uid;
       }},
      {"array form fills every field in order",
       [] {
         // The position decides the field: format, quality, full_page, uid. Reordering the
         // record's fields would change what such arrays mean.
         auto r = read<TakeScreenshotParams>(R"(["jpeg",80,true,"e3"])");
         return r && r->format == "jpeg" && r->quality == 80u && r->full_page && r->uid == "e3";
       }},
      {"null optional is none",
       [] {
         // Null is allowed for these two because they are optional; the same null for format is
         // refused in the table above.
         auto r = read<TakeScreenshotParams>(R"({"quality":null,"uid":null})");
         return r && !r->quality && !r->uid;
       }},
      {"short array takes the defaults after it",
       [] {
         // The single element goes to page, and page_size falls back to 25. A short array is
         // refused only when a field without a default is left over.
         auto r = read<ListConsoleMessagesParams>("[2]");
         return r && r->page == 2 && r->page_size == 25;
       }},
      {"array form sets the first optional",
       [] {
         auto r = read<EmulateParams>(R"(["iPhone 12"])");
         return r && r->device == "iPhone 12" && !r->network && !r->viewport_width;
       }},
      {"array form with a leading null",
       [] {
         // In the array form null is the way to pass over an optional field: device stays unset
         // and the second element still reaches network.
         auto r = read<EmulateParams>(R"([null,"Slow 3G"])");
         return r && !r->device && r->network == "Slow 3G";
       }},
      {"empty list and default time-out",
       [] {
         // An empty list satisfies the required texts field, unlike leaving it out, and the
         // time-out becomes 30000.
         auto r = read<WaitForParams>(R"({"texts":[]})");
         return r && r->texts.empty() && r->timeout_ms == 30000;
       }},
      {"form fields as array and as object",
       [] {
         // Both forms may be mixed within one list, and the object form gives value before uid to
         // show that member order doesn't matter.
         auto r = read<FillFormParams>(R"({"fields":[["e1","a"],{"value":"b","uid":"e2"}]})");
         return r && r->fields.size() == 2 && r->fields[0].uid == "e1" && r->fields[0].value == "a" &&
                r->fields[1].uid == "e2" && r->fields[1].value == "b";
       }},
      {"records without fields take an empty object, an empty array or any object",
       [] {
         // Such records still skip unknown members of an object, but an array must be empty: "[1]"
         // is refused above.
         return read<TakeMemorySnapshotParams>("{}") && read<TakeMemorySnapshotParams>("[]") &&
                read<PerformanceStopTraceParams>(R"({"a":[1,2]})");
       }},
      {"u32 upper bound",
       [] {
         // The largest u32, 2^32 - 1; one more is refused in the other table. Zero is accepted as
         // a height.
         auto r = read<ResizePageParams>(R"([4294967295,0])");
         return r && r->width == 4294967295u && r->height == 0;
       }},
      {"lighthouse categories default to empty",
       [] {
         // The two fields differ: url takes null as unset, while categories is empty because it is
         // absent and would refuse null.
         auto r = read<LighthouseAuditParams>(R"({"url":null})");
         return r && !r->url && r->categories.empty();
       }},
  };
  for (const auto& c : cases) EXPECT_TRUE(c.holds()) << c.label;
}

}  // namespace
