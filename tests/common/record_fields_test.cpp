// Records read from text: object and array forms, field types, defaults and the messages.
#include "common/record.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace {

using common::record::defaulted;
using common::record::optional;
using common::record::required;

struct ShellParams {
  std::string command;
  std::string cwd;
  std::uint64_t timeout_secs = 0;
  bool operator==(const ShellParams&) const = default;
};

struct ClickParams {
  std::string uid;
  bool operator==(const ClickParams&) const = default;
};

struct DragParams {
  std::string from_uid;
  std::string to_uid;
  bool operator==(const DragParams&) const = default;
};

struct SelectPageParams {
  std::uint32_t page_id = 0;
  bool operator==(const SelectPageParams&) const = default;
};

struct ClickAtParams {
  double x = 0;
  double y = 0;
  bool operator==(const ClickAtParams&) const = default;
};

struct TakeScreenshotParams {
  std::string format;
  std::optional<std::uint32_t> quality;
  bool full_page = false;
  std::optional<std::string> uid;
  bool operator==(const TakeScreenshotParams&) const = default;
};

struct ListConsoleMessagesParams {
  std::uint64_t page = 0;
  std::uint64_t page_size = 0;
  bool operator==(const ListConsoleMessagesParams&) const = default;
};

struct EmulateParams {
  std::optional<std::string> device;
  std::optional<std::string> network;
  std::optional<double> cpu_throttling_rate;
  bool operator==(const EmulateParams&) const = default;
};

struct WaitForParams {
  std::vector<std::string> texts;
  std::uint64_t timeout_ms = 0;
  bool operator==(const WaitForParams&) const = default;
};

struct FormField {
  std::string uid;
  std::string value;
  bool operator==(const FormField&) const = default;
};

struct FillFormParams {
  std::vector<FormField> fields;
  bool operator==(const FillFormParams&) const = default;
};

struct TakeMemorySnapshotParams {
  bool operator==(const TakeMemorySnapshotParams&) const = default;
};

struct TraceEvent {
  std::string name{};
  std::string ph{};
  double ts = 0;
  std::optional<double> dur{};
  std::int64_t pid = 0;
  nlohmann::json args{};
  bool operator==(const TraceEvent&) const = default;
};

}  // namespace

template <>
struct common::record::Traits<ShellParams> {
  static constexpr std::string_view name = "ShellParams";
  static auto fields() {
    return std::tuple{required("command", &ShellParams::command),
                      defaulted("cwd", &ShellParams::cwd, ""),
                      defaulted("timeout_secs", &ShellParams::timeout_secs, 120u)};
  }
};
template <>
struct common::record::Traits<ClickParams> {
  static constexpr std::string_view name = "ClickParams";
  static auto fields() { return std::tuple{required("uid", &ClickParams::uid)}; }
};
template <>
struct common::record::Traits<DragParams> {
  static constexpr std::string_view name = "DragParams";
  static auto fields() {
    return std::tuple{required("from_uid", &DragParams::from_uid), required("to_uid", &DragParams::to_uid)};
  }
};
template <>
struct common::record::Traits<SelectPageParams> {
  static constexpr std::string_view name = "SelectPageParams";
  static auto fields() { return std::tuple{required("page_id", &SelectPageParams::page_id)}; }
};
template <>
struct common::record::Traits<ClickAtParams> {
  static constexpr std::string_view name = "ClickAtParams";
  static auto fields() { return std::tuple{required("x", &ClickAtParams::x), required("y", &ClickAtParams::y)}; }
};
template <>
struct common::record::Traits<TakeScreenshotParams> {
  static constexpr std::string_view name = "TakeScreenshotParams";
  static auto fields() {
    return std::tuple{defaulted("format", &TakeScreenshotParams::format, "png"),
                      optional("quality", &TakeScreenshotParams::quality),
                      defaulted("full_page", &TakeScreenshotParams::full_page, false),
                      optional("uid", &TakeScreenshotParams::uid)};
  }
};
template <>
struct common::record::Traits<ListConsoleMessagesParams> {
  static constexpr std::string_view name = "ListConsoleMessagesParams";
  static auto fields() {
    return std::tuple{defaulted("page", &ListConsoleMessagesParams::page, 1u, "usize"),
                      defaulted("page_size", &ListConsoleMessagesParams::page_size, 25u, "usize")};
  }
};
template <>
struct common::record::Traits<EmulateParams> {
  static constexpr std::string_view name = "EmulateParams";
  static auto fields() {
    return std::tuple{optional("device", &EmulateParams::device), optional("network", &EmulateParams::network),
                      optional("cpu_throttling_rate", &EmulateParams::cpu_throttling_rate)};
  }
};
template <>
struct common::record::Traits<WaitForParams> {
  static constexpr std::string_view name = "WaitForParams";
  static auto fields() {
    return std::tuple{required("texts", &WaitForParams::texts),
                      defaulted("timeout_ms", &WaitForParams::timeout_ms, 30000u)};
  }
};
template <>
struct common::record::Traits<FormField> {
  static constexpr std::string_view name = "FormField";
  static auto fields() { return std::tuple{required("uid", &FormField::uid), required("value", &FormField::value)}; }
};
template <>
struct common::record::Traits<FillFormParams> {
  static constexpr std::string_view name = "FillFormParams";
  static auto fields() { return std::tuple{required("fields", &FillFormParams::fields)}; }
};
template <>
struct common::record::Traits<TakeMemorySnapshotParams> {
  static constexpr std::string_view name = "TakeMemorySnapshotParams";
  static auto fields() { return std::tuple{}; }
};
template <>
struct common::record::Traits<TraceEvent> {
  static constexpr std::string_view name = "TraceEvent";
  static auto fields() {
    return std::tuple{defaulted("name", &TraceEvent::name, ""), defaulted("ph", &TraceEvent::ph, ""),
                      defaulted("ts", &TraceEvent::ts, 0.0),      optional("dur", &TraceEvent::dur),
                      defaulted("pid", &TraceEvent::pid, 0),      defaulted("args", &TraceEvent::args, nullptr)};
  }
};

namespace {

template <class R>
struct Case {
  std::string input;
  std::variant<R, std::string> expected;  // the record, or the error text
};

template <class R>
void check(const std::vector<Case<R>>& cases) {
  for (const auto& c : cases) {
    auto result = common::record::read<R>(c.input);
    if (const auto* message = std::get_if<std::string>(&c.expected)) {
      ASSERT_FALSE(result) << "input: " << c.input;
      EXPECT_EQ(result.error().text(), *message) << "input: " << c.input;
    } else {
      ASSERT_TRUE(result) << "input: " << c.input << " error: " << result.error().text();
      EXPECT_TRUE(*result == std::get<R>(c.expected)) << "input: " << c.input;
    }
  }
}

TEST(RecordFromText, ObjectForm) {
  check<ShellParams>({
      {R"({"command":"ls"})", ShellParams{"ls", "", 120}},
      {R"({"timeout_secs":5,"cwd":"/tmp","command":"ls"})", ShellParams{"ls", "/tmp", 5}},
      {R"({"command":"ls","extra":[1,{"x":[[],{}]},"s\u00e9",-1.5e3,null,true]})", ShellParams{"ls", "", 120}},
      {"\n {\n  \"command\" : \"ls\"\n }\n ", ShellParams{"ls", "", 120}},
      {"{}", "missing field `command` at line 1 column 2"},
      {R"({"cwd":"/tmp"})", "missing field `command` at line 1 column 14"},
      {R"({"command":"ls","cwd":null})", "invalid type: null, expected a string at line 1 column 26"},
      {R"({"command":"ls","command":"ls"})", "duplicate field `command` at line 1 column 25"},
      {R"({"command":5})", "invalid type: integer `5`, expected a string at line 1 column 12"},
      {R"({"command":[1]})", "invalid type: sequence, expected a string at line 1 column 11"},
      {R"({"command":{}})", "invalid type: map, expected a string at line 1 column 11"},
      {R"({"command":"ls")", "EOF while parsing an object at line 1 column 15"},
      {R"({"command" "ls"})", "expected `:` at line 1 column 12"},
      {R"({"command":"ls",})", "trailing comma at line 1 column 17"},
      {R"({"command":"ls"} x)", "trailing characters at line 1 column 18"},
      {"{\n  \"command\": \"ls\",\n  \"cwd\": 7\n}", "invalid type: integer `7`, expected a string at line 3 column 10"},
      // Unknown members are skipped by grammar alone.
      {R"({"x":[1,],"command":"ls"})", "expected value at line 1 column 9"},
      {R"({"x":{"a":1,},"command":"ls"})", "key must be a string at line 1 column 13"},
      {R"({"x":1e999,"command":"ls"})", ShellParams{"ls", "", 120}},
      {R"({"x":"\uDC00","command":"ls"})", ShellParams{"ls", "", 120}},
      {R"({"x":1.,"command":"ls"})", "invalid number at line 1 column 8"},
      {R"({"x":"a)" "\x01" R"(","command":"ls"})", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 7"},
      {R"({"x":[1 2]})", "expected `,` or `]` at line 1 column 9"},
      {R"({"x":nul})", "expected ident at line 1 column 9"},
  });
  check<ClickParams>({
      {R"({"uid":"a","uid" : "b"})", "duplicate field `uid` at line 1 column 17"},
      {R"({"uid":"a","uid"})", "duplicate field `uid` at line 1 column 17"},
      {R"({"uid":null,"uid":null})", "invalid type: null, expected a string at line 1 column 11"},
  });
  check<DragParams>({
      {R"({"from_uid":"a"})", "missing field `to_uid` at line 1 column 16"},
      {R"({"to_uid":"b","from_uid":"a"})", DragParams{"a", "b"}},
  });
}

TEST(RecordFromText, ArrayForm) {
  check<ShellParams>({
      {R"(["ls"])", ShellParams{"ls", "", 120}},
      {R"(["ls","/tmp",5])", ShellParams{"ls", "/tmp", 5}},
      {"[]", "invalid length 0, expected struct ShellParams with 3 elements at line 1 column 2"},
      {"[ ]", "invalid length 0, expected struct ShellParams with 3 elements at line 1 column 3"},
      {R"(["ls","/tmp",5,6])", "trailing characters at line 1 column 16"},
      {R"(["ls","/tmp",5,])", "trailing comma at line 1 column 16"},
      {R"(["ls",null])", "invalid type: null, expected a string at line 1 column 10"},
      {R"(["ls")", "EOF while parsing a list at line 1 column 5"},
  });
  check<ClickParams>({
      {"[]", "invalid length 0, expected struct ClickParams with 1 element at line 1 column 2"},
      {R"(["e1"])", ClickParams{"e1"}},
  });
  check<DragParams>({{R"(["a"])", "invalid length 1, expected struct DragParams with 2 elements at line 1 column 5"}});
  check<TakeMemorySnapshotParams>({
      {"{}", TakeMemorySnapshotParams{}},
      {"[]", TakeMemorySnapshotParams{}},
      {R"({"a":[1,{"b":2}]})", TakeMemorySnapshotParams{}},
      {"[1]", "trailing characters at line 1 column 2"},
      {"[,]", "trailing comma at line 1 column 3"},
      {"5", "invalid type: integer `5`, expected struct TakeMemorySnapshotParams at line 1 column 1"},
  });
  check<EmulateParams>({
      {R"(["iPhone"])", EmulateParams{"iPhone", std::nullopt, std::nullopt}},
      {R"([null,"Slow 3G"])", EmulateParams{std::nullopt, "Slow 3G", std::nullopt}},
      {"[]", EmulateParams{}},
  });
  check<ListConsoleMessagesParams>({{"[2]", ListConsoleMessagesParams{2, 25}}});
}

TEST(RecordFromText, NotARecord) {
  check<ClickParams>({
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"null", "invalid type: null, expected struct ClickParams at line 1 column 4"},
      {"true", "invalid type: boolean `true`, expected struct ClickParams at line 1 column 4"},
      {"false", "invalid type: boolean `false`, expected struct ClickParams at line 1 column 5"},
      {" 5", "invalid type: integer `5`, expected struct ClickParams at line 1 column 2"},
      {"-5", "invalid type: integer `-5`, expected struct ClickParams at line 1 column 2"},
      {"1.5", "invalid type: floating point `1.5`, expected struct ClickParams at line 1 column 3"},
      {"2e3", "invalid type: floating point `2000.0`, expected struct ClickParams at line 1 column 3"},
      {"1e300", "invalid type: floating point `1e300`, expected struct ClickParams at line 1 column 5"},
      {R"("e1")", R"(invalid type: string "e1", expected struct ClickParams at line 1 column 4)"},
      {R"("a\"b\\c\n\t\u0001\u007f\u00a0\u00e9\u0301")",
       "invalid type: string \"a\\\"b\\\\c\\n\\t\\u{1}\\u{7f}\\u{a0}\xC3\xA9\\u{301}\", expected struct "
       "ClickParams at line 1 column 43"},
      {"hello", "expected value at line 1 column 1"},
      {"nope", "expected ident at line 1 column 2"},
      {"not json", "expected ident at line 1 column 2"},
      {"\xc2\xa0{\"uid\":\"a\"}", "expected value at line 1 column 1"},
      {"01", "invalid number at line 1 column 2"},
  });
}

TEST(RecordFromText, NumericFields) {
  check<SelectPageParams>({
      {R"({"page_id":4294967295})", SelectPageParams{4294967295u}},
      {R"({"page_id":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 13"},
      {R"({"page_id":4294967296})", "invalid value: integer `4294967296`, expected u32 at line 1 column 21"},
      {R"({"page_id":1.0})", "invalid type: floating point `1.0`, expected u32 at line 1 column 14"},
      {R"({"page_id":-0})", "invalid type: floating point `-0.0`, expected u32 at line 1 column 13"},
      {R"({"page_id":1e2})", "invalid type: floating point `100.0`, expected u32 at line 1 column 14"},
      {R"({"page_id":"1"})", R"(invalid type: string "1", expected u32 at line 1 column 14)"},
      {R"({"page_id":true})", "invalid type: boolean `true`, expected u32 at line 1 column 15"},
      {R"({"page_id":01})", "invalid number at line 1 column 13"},
  });
  check<ShellParams>({
      {R"({"command":"ls","timeout_secs":18446744073709551615})", ShellParams{"ls", "", 18446744073709551615u}},
      {R"({"command":"ls","timeout_secs":-1})", "invalid value: integer `-1`, expected u64 at line 1 column 33"},
      {R"({"command":"ls","timeout_secs":18446744073709551616})",
       "invalid type: floating point `1.8446744073709552e19`, expected u64 at line 1 column 51"},
      {R"({"command":"ls","timeout_secs":0.5})", "invalid type: floating point `0.5`, expected u64 at line 1 column 34"},
      {R"({"command":"ls","timeout_secs":1e-7})", "invalid type: floating point `1e-7`, expected u64 at line 1 column 35"},
  });
  check<ListConsoleMessagesParams>({
      {R"({"page":null})", "invalid type: null, expected usize at line 1 column 12"},
      {R"({"page_size":-3})", "invalid value: integer `-3`, expected usize at line 1 column 15"},
  });
  check<ClickAtParams>({
      {R"({"x":1,"y":-2})", ClickAtParams{1.0, -2.0}},
      {"[0.5, 1e2]", ClickAtParams{0.5, 100.0}},
      {R"({"x":"1","y":2})", R"(invalid type: string "1", expected f64 at line 1 column 8)"},
      {R"({"x":1e400,"y":2})", "number out of range at line 1 column 10"},
  });
  check<TraceEvent>({
      {R"({"pid":-9223372036854775808})", TraceEvent{.pid = INT64_MIN}},
      {R"({"pid":9223372036854775808})", "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 26"},
      {R"({"pid":1.5})", "invalid type: floating point `1.5`, expected i64 at line 1 column 10"},
  });
}

TEST(RecordFromText, OptionalDefaultedAndNestedFields) {
  check<TakeScreenshotParams>({
      {"{}", TakeScreenshotParams{"png", std::nullopt, false, std::nullopt}},
      {R"({"quality":null,"uid":null})", TakeScreenshotParams{"png", std::nullopt, false, std::nullopt}},
      {R"({"quality":80,"uid":"e3","full_page":true,"format":"jpeg"})", TakeScreenshotParams{"jpeg", 80, true, "e3"}},
      {R"({"format":null})", "invalid type: null, expected a string at line 1 column 14"},
      {R"({"full_page":null})", "invalid type: null, expected a boolean at line 1 column 17"},
      {R"({"quality":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 13"},
      {R"({"quality":nul})", "expected ident at line 1 column 15"},
      {R"({"quality":null,"quality":1})", "duplicate field `quality` at line 1 column 25"},
  });
  check<WaitForParams>({
      {R"({"texts":[]})", WaitForParams{{}, 30000}},
      {R"({"texts":["a","b"],"timeout_ms":5})", WaitForParams{{"a", "b"}, 5}},
      {R"({"texts":"a"})", R"(invalid type: string "a", expected a sequence at line 1 column 12)"},
      {R"({"texts":null})", "invalid type: null, expected a sequence at line 1 column 13"},
      {R"({"texts":["a",1]})", "invalid type: integer `1`, expected a string at line 1 column 15"},
      {R"({"texts":["a",]})", "trailing comma at line 1 column 15"},
      {R"({"texts":["a" "b"]})", "expected `,` or `]` at line 1 column 15"},
  });
  check<FillFormParams>({
      {R"({"fields":[["a","b"],{"uid":"c","value":"d"}]})", FillFormParams{{{"a", "b"}, {"c", "d"}}}},
      {R"({"fields":[{"uid":"c"}]})", "missing field `value` at line 1 column 22"},
      {R"({"fields":[["a"]]})", "invalid length 1, expected struct FormField with 2 elements at line 1 column 16"},
      {R"({"fields":[5]})", "invalid type: integer `5`, expected struct FormField at line 1 column 12"},
      {R"({"fields":[{"uid":"c","value":"d","uid":"e"}]})", "duplicate field `uid` at line 1 column 39"},
  });
  check<TraceEvent>({
      {R"({"name":"RunTask"})", TraceEvent{.name = "RunTask"}},
      {R"({"ts":1500,"dur":null,"id2":"x"})", TraceEvent{.ts = 1500.0}},
      {R"({"dur":2.5,"args":{"data":[1,"x"]}})", TraceEvent{.dur = 2.5, .args = {{"data", {1, "x"}}}}},
      {R"({"args":null})", TraceEvent{}},
      {R"(["n","X",1.5,2,3,{"k":1}])", TraceEvent{"n", "X", 1.5, 2.0, 3, {{"k", 1}}}},
      {R"({"ts":"1500"})", R"(invalid type: string "1500", expected f64 at line 1 column 12)"},
      {R"({"name":"a","name":"b"})", "duplicate field `name` at line 1 column 18"},
      {R"({"args":[1,]})", "trailing comma at line 1 column 12"},
  });
}

TEST(RecordFromText, ListOfRecords) {
  auto events = common::record::read<std::vector<TraceEvent>>(R"([{"name":"a"},["b"]])");
  ASSERT_TRUE(events);
  ASSERT_EQ(events->size(), 2u);
  EXPECT_EQ((*events)[1].name, "b");
  auto bad = common::record::read<std::vector<TraceEvent>>(R"([{"name":"a"},5])");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text(), "invalid type: integer `5`, expected struct TraceEvent at line 1 column 15");
  auto not_list = common::record::read<std::vector<TraceEvent>>("{}");
  EXPECT_EQ(not_list.error().text(), "invalid type: map, expected a sequence at line 1 column 0");
}

TEST(RecordFromText, NestingLimitCountsIgnoredMembers) {
  // The record is the first level; the 127th bracket of the ignored member is the 128th.
  const std::string prefix = R"({"uid":"a","x":)";
  auto deep = common::record::read<ClickParams>(prefix + std::string(200, '[') + std::string(200, ']') + "}");
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().text(), "recursion limit exceeded at line 1 column " + std::to_string(prefix.size() + 127));
  auto shallow = common::record::read<ClickParams>(prefix + std::string(126, '[') + std::string(126, ']') + "}");
  EXPECT_TRUE(shallow);
}

}  // namespace
