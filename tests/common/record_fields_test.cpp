// Records read from text: object and array forms, field types, defaults and the messages,
// on fixture records of every field kind.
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

// Feeds JSON text to the record reader and compares the result with a whole expected record or
// with the exact error text. Small structs are tied to JSON names by Traits specialisations, whose
// fields() tuples mark members as required, optional or defaulted. Tables of rows go through
// check, which reads each input as the table's record type and lets the kind of expectation pick
// the comparison. The list, nesting and usage-example tests call the reader directly. Line and
// column are part of the expected text, so changing an input or a field name means recounting the
// rows that use it.
struct Job {
  std::string command;
  std::string cwd;
  std::uint64_t timeout_secs = 0;
  bool operator==(const Job&) const = default;
};

struct Tag {
  std::string uid;
  bool operator==(const Tag&) const = default;
};

struct Link {
  std::string from_uid;
  std::string to_uid;
  bool operator==(const Link&) const = default;
};

struct Slot {
  std::uint32_t page_id = 0;
  bool operator==(const Slot&) const = default;
};

struct Point {
  double x = 0;
  double y = 0;
  bool operator==(const Point&) const = default;
};

struct Picture {
  std::string format;
  std::optional<std::uint32_t> quality;
  bool full_page = false;
  std::optional<std::string> uid;
  bool operator==(const Picture&) const = default;
};

// Both members are std::uint64_t like Job::timeout_secs, but their Traits name the type usize, so
// messages say usize where Job's say u64.
struct PageRange {
  std::uint64_t page = 0;
  std::uint64_t page_size = 0;
  bool operator==(const PageRange&) const = default;
};

// No member is required, so an empty array reads as a Settings with three empty optionals.
struct Settings {
  std::optional<std::string> device;
  std::optional<std::string> network;
  std::optional<double> cpu_throttling_rate;
  bool operator==(const Settings&) const = default;
};

struct Watch {
  std::vector<std::string> texts;
  std::uint64_t timeout_ms = 0;
  bool operator==(const Watch&) const = default;
};

struct Pair {
  std::string uid;
  std::string value;
  bool operator==(const Pair&) const = default;
};

struct Pairs {
  std::vector<Pair> fields;
  bool operator==(const Pairs&) const = default;
};

// With no fields, the members of an object are all unknown and get skipped, and an array may hold
// no elements at all.
struct Empty {
  bool operator==(const Empty&) const = default;
};

// Each member has an initialiser, so an expectation such as Sample{.ts = 1500.0} names only what
// its row changes. The rest must match what the reader fills in for absent fields: empty strings,
// zeros, nullopt and a null args. Changing an initialiser here without the default in Traits
// breaks rows such as the one expecting Sample{}.
struct Sample {
  std::string name{};
  std::string ph{};
  double ts = 0;
  std::optional<double> dur{};
  std::int64_t pid = 0;
  nlohmann::json args{};
  bool operator==(const Sample&) const = default;
};

}  // namespace

// An explicit specialisation has to be declared in a namespace that encloses the template, so the
// unnamed namespace is closed before these and reopened after them.
template <>
struct common::record::Traits<Job> {
  static constexpr std::string_view NAME = "Job";
  static auto fields() {
    // Tuple order is also the order of the array form, so ["ls","/tmp",5] fills command, cwd and
    // timeout_secs. The defaults given here win over the struct's initialisers: {"command":"ls"}
    // gives 60 for timeout_secs, not the 0 in Job.
    return std::tuple{required("command", &Job::command), defaulted("cwd", &Job::cwd, ""),
                      defaulted("timeout_secs", &Job::timeout_secs, 60u)};
  }
};
template <>
struct common::record::Traits<Tag> {
  static constexpr std::string_view NAME = "Tag";
  static auto fields() { return std::tuple{required("uid", &Tag::uid)}; }
};
template <>
struct common::record::Traits<Link> {
  static constexpr std::string_view NAME = "Link";
  static auto fields() {
    // The order decides which member the first array element fills. Both are strings, so swapping
    // them would raise no type error.
    return std::tuple{required("from_uid", &Link::from_uid), required("to_uid", &Link::to_uid)};
  }
};
template <>
struct common::record::Traits<Slot> {
  static constexpr std::string_view NAME = "Slot";
  static auto fields() { return std::tuple{required("page_id", &Slot::page_id)}; }
};
template <>
struct common::record::Traits<Point> {
  static constexpr std::string_view NAME = "Point";
  static auto fields() { return std::tuple{required("x", &Point::x), required("y", &Point::y)}; }
};
template <>
struct common::record::Traits<Picture> {
  static constexpr std::string_view NAME = "Picture";
  static auto fields() {
    return std::tuple{defaulted("format", &Picture::format, "text"), optional("quality", &Picture::quality),
                      defaulted("full_page", &Picture::full_page, false), optional("uid", &Picture::uid)};
  }
};
template <>
struct common::record::Traits<PageRange> {
  static constexpr std::string_view NAME = "PageRange";
  static auto fields() {
    // The fourth argument replaces the type name shown in messages: a null page is reported as
    // "expected usize" although the member is a std::uint64_t.
    return std::tuple{defaulted("page", &PageRange::page, 1u, "usize"),
                      defaulted("page_size", &PageRange::page_size, 10u, "usize")};
  }
};
template <>
struct common::record::Traits<Settings> {
  static constexpr std::string_view NAME = "Settings";
  static auto fields() {
    return std::tuple{optional("device", &Settings::device), optional("network", &Settings::network),
                      optional("cpu_throttling_rate", &Settings::cpu_throttling_rate)};
  }
};
template <>
struct common::record::Traits<Watch> {
  static constexpr std::string_view NAME = "Watch";
  static auto fields() {
    return std::tuple{required("texts", &Watch::texts), defaulted("timeout_ms", &Watch::timeout_ms, 500u)};
  }
};
template <>
struct common::record::Traits<Pair> {
  static constexpr std::string_view NAME = "Pair";
  static auto fields() { return std::tuple{required("uid", &Pair::uid), required("value", &Pair::value)}; }
};
template <>
struct common::record::Traits<Pairs> {
  static constexpr std::string_view NAME = "Pairs";
  static auto fields() { return std::tuple{required("fields", &Pairs::fields)}; }
};
template <>
struct common::record::Traits<Empty> {
  static constexpr std::string_view NAME = "Empty";
  static auto fields() { return std::tuple{}; }
};
template <>
struct common::record::Traits<Sample> {
  static constexpr std::string_view NAME = "Sample";
  static auto fields() {
    // The nullptr default is JSON null, equal to a default-constructed nlohmann::json, so an
    // absent args and {"args":null} both compare equal to Sample{}.
    return std::tuple{defaulted("name", &Sample::name, ""), defaulted("ph", &Sample::ph, ""),
                      defaulted("ts", &Sample::ts, 0.0),    optional("dur", &Sample::dur),
                      defaulted("pid", &Sample::pid, 0),    defaulted("args", &Sample::args, nullptr)};
  }
};

namespace {

// The alternatives are told apart by type, so R must not be std::string itself: std::get_if does
// not compile when the type occurs twice in the variant.
template <class R>
struct Case {
  std::string input;
  std::variant<R, std::string> expected;  // the record, or the error text
};

// A failing ASSERT_ macro returns from this function only: the remaining rows of the table are
// skipped, while the calling test goes on to its next check. These macros also need a function
// returning void, so the outcome cannot be passed back as a return value.
template <class R>
void check(const std::vector<Case<R>>& cases) {
  for (const auto& c : cases) {
    auto result = common::record::read<R>(c.input);
    if (const auto* message = std::get_if<std::string>(&c.expected)) {
      // Has to precede the next line, which asks for an error that a successful read does not
      // have.
      ASSERT_FALSE(result) << "input: " << c.input;
      EXPECT_EQ(result.error().text(), *message) << "input: " << c.input;
    } else {
      // The streamed operands are evaluated only when the assertion fails, so error() is not
      // called on a successful read.
      ASSERT_TRUE(result) << "input: " << c.input << " error: " << result.error().text();
      EXPECT_TRUE(*result == std::get<R>(c.expected)) << "input: " << c.input;
    }
  }
}

TEST(RecordFromText, ObjectForm) {
  // A wrong scalar is reported at its last character, but a wrong array or object at the character
  // before its bracket: in {"command":[1]} the bracket is column 12 and the message says 11.
  // Skipped members follow looser rules than kept ones. 1e999 and a lone surrogate escape pass
  // there, and [1,] gives "expected value" instead of "trailing comma".
  check<Job>({
      {R"({"command":"ls"})", Job{"ls", "", 60}},
      {R"({"timeout_secs":5,"cwd":"/tmp","command":"ls"})", Job{"ls", "/tmp", 5}},
      {R"({"command":"ls","extra":[1,{"x":[[],{}]},"s\u00e9",-1.5e3,null,true]})", Job{"ls", "", 60}},
      {"\n {\n  \"command\" : \"ls\"\n }\n ", Job{"ls", "", 60}},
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
      {"{\n  \"command\": \"ls\",\n  \"cwd\": 7\n}",
       "invalid type: integer `7`, expected a string at line 3 column 10"},
      // Unknown members are skipped by grammar alone.
      {R"({"x":[1,],"command":"ls"})", "expected value at line 1 column 9"},
      {R"({"x":{"a":1,},"command":"ls"})", "key must be a string at line 1 column 13"},
      {R"({"x":1e999,"command":"ls"})", Job{"ls", "", 60}},
      {R"({"x":"\uDC00","command":"ls"})", Job{"ls", "", 60}},
      {R"({"x":1.,"command":"ls"})", "invalid number at line 1 column 8"},
      {R"({"x":"a)"
       "\x01"
       R"(","command":"ls"})",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 7"},
      {R"({"x":[1 2]})", "expected `,` or `]` at line 1 column 9"},
      {R"({"x":nul})", "expected ident at line 1 column 9"},
  });
  // The last row shows that a value is checked as soon as it is read: the first null fails at
  // column 11, its last character, before the repeated key is reached.
  check<Tag>({
      {R"({"uid":"a","uid" : "b"})", "duplicate field `uid` at line 1 column 17"},
      {R"({"uid":"a","uid"})", "duplicate field `uid` at line 1 column 17"},
      {R"({"uid":null,"uid":null})", "invalid type: null, expected a string at line 1 column 11"},
  });
  // Only the closing brace proves that to_uid will not follow, so the missing field is reported
  // there, at column 16. Members may come in either order.
  check<Link>({
      {R"({"from_uid":"a"})", "missing field `to_uid` at line 1 column 16"},
      {R"({"to_uid":"b","from_uid":"a"})", Link{"a", "b"}},
  });
}

TEST(RecordFromText, ArrayForm) {
  // An array may stop early once the required fields are filled, and the defaults supply the rest.
  // When a required element is missing, the message counts all three fields, not just the required
  // one. A surplus element is reported where it starts: in ["ls","/tmp",5,6] the 6 is column 16.
  check<Job>({
      {R"(["ls"])", Job{"ls", "", 60}},
      {R"(["ls","/tmp",5])", Job{"ls", "/tmp", 5}},
      {"[]", "invalid length 0, expected struct Job with 3 elements at line 1 column 2"},
      {"[ ]", "invalid length 0, expected struct Job with 3 elements at line 1 column 3"},
      {R"(["ls","/tmp",5,6])", "trailing characters at line 1 column 16"},
      {R"(["ls","/tmp",5,])", "trailing comma at line 1 column 16"},
      {R"(["ls",null])", "invalid type: null, expected a string at line 1 column 10"},
      {R"(["ls")", "EOF while parsing a list at line 1 column 5"},
  });
  // A record with one field gets the singular "1 element" in its message, against "3 elements" for
  // Job.
  check<Tag>({
      {"[]", "invalid length 0, expected struct Tag with 1 element at line 1 column 2"},
      {R"(["e1"])", Tag{"e1"}},
  });
  // The length in the message is the number of elements present, and the column is that of the
  // closing bracket.
  check<Link>({{R"(["a"])", "invalid length 1, expected struct Link with 2 elements at line 1 column 5"}});
  // A surplus element fails at its first character, column 2 of [1]. A comma directly after the
  // bracket is called a trailing comma here, although no element precedes it.
  check<Empty>({
      {"{}", Empty{}},
      {"[]", Empty{}},
      {R"({"a":[1,{"b":2}]})", Empty{}},
      {"[1]", "trailing characters at line 1 column 2"},
      {"[,]", "trailing comma at line 1 column 3"},
      {"5", "invalid type: integer `5`, expected struct Empty at line 1 column 1"},
  });
  // In the array form null holds the place of an omitted optional, so [null,"Slow 3G"] can reach
  // network. Optionals past the end of the array become nullopt as well.
  check<Settings>({
      {R"(["iPhone"])", Settings{"iPhone", std::nullopt, std::nullopt}},
      {R"([null,"Slow 3G"])", Settings{std::nullopt, "Slow 3G", std::nullopt}},
      {"[]", Settings{}},
  });
  // The 2 fills page, and page_size lies past the end of the array, so it takes its default of 10.
  check<PageRange>({{"[2]", PageRange{2, 10}}});
}

TEST(RecordFromText, NotARecord) {
  check<Tag>({
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"null", "invalid type: null, expected struct Tag at line 1 column 4"},
      {"true", "invalid type: boolean `true`, expected struct Tag at line 1 column 4"},
      {"false", "invalid type: boolean `false`, expected struct Tag at line 1 column 5"},
      {" 5", "invalid type: integer `5`, expected struct Tag at line 1 column 2"},
      {"-5", "invalid type: integer `-5`, expected struct Tag at line 1 column 2"},
      {"1.5", "invalid type: floating point `1.5`, expected struct Tag at line 1 column 3"},
      {"2e3", "invalid type: floating point `2000.0`, expected struct Tag at line 1 column 3"},
      {"1e300", "invalid type: floating point `1e300`, expected struct Tag at line 1 column 5"},
      {R"("e1")", R"(invalid type: string "e1", expected struct Tag at line 1 column 4)"},
      {R"("a\"b\\c\n\t\u0001\u007f\u00a0\u00e9\u0301")",
       "invalid type: string \"a\\\"b\\\\c\\n\\t\\u{1}\\u{7f}\\u{a0}\xC3\xA9\\u{301}\", expected struct "
       "Tag at line 1 column 43"},
      {"hello", "expected value at line 1 column 1"},
      {"nope", "expected ident at line 1 column 2"},
      {"not json", "expected ident at line 1 column 2"},
      {"\xc2\xa0{\"uid\":\"a\"}", "expected value at line 1 column 1"},
      {"01", "invalid number at line 1 column 2"},
  });
}

TEST(RecordFromText, NumericFields) {
  // An integer outside the range is an invalid value, while a number written with a fraction or
  // exponent is an invalid type even when it is whole, as 1.0 and 1e2 are. A plain -0 also counts
  // as floating point, `-0.0`. The first row holds the largest u32.
  check<Slot>({
      {R"({"page_id":4294967295})", Slot{4294967295u}},
      {R"({"page_id":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 13"},
      {R"({"page_id":4294967296})", "invalid value: integer `4294967296`, expected u32 at line 1 column 21"},
      {R"({"page_id":1.0})", "invalid type: floating point `1.0`, expected u32 at line 1 column 14"},
      {R"({"page_id":-0})", "invalid type: floating point `-0.0`, expected u32 at line 1 column 13"},
      {R"({"page_id":1e2})", "invalid type: floating point `100.0`, expected u32 at line 1 column 14"},
      {R"({"page_id":"1"})", R"(invalid type: string "1", expected u32 at line 1 column 14)"},
      {R"({"page_id":true})", "invalid type: boolean `true`, expected u32 at line 1 column 15"},
      {R"({"page_id":01})", "invalid number at line 1 column 13"},
  });
  // 18446744073709551615 is the largest u64. One more fits no 64-bit integer and is read as
  // floating point, so it is an invalid type, unlike 4294967296 for a u32, which is still an
  // integer and so an invalid value.
  check<Job>({
      {R"({"command":"ls","timeout_secs":18446744073709551615})", Job{"ls", "", 18446744073709551615u}},
      {R"({"command":"ls","timeout_secs":-1})",
       "invalid value: integer `-1`, expected u64 at line 1 column 33"},
      {R"({"command":"ls","timeout_secs":18446744073709551616})",
       "invalid type: floating point `1.8446744073709552e19`, expected u64 at line 1 column 51"},
      {R"({"command":"ls","timeout_secs":0.5})",
       "invalid type: floating point `0.5`, expected u64 at line 1 column 34"},
      {R"({"command":"ls","timeout_secs":1e-7})",
       "invalid type: floating point `1e-7`, expected u64 at line 1 column 35"},
  });
  // Checks that the type name given in Traits reaches both the type message and the range message.
  check<PageRange>({
      {R"({"page":null})", "invalid type: null, expected usize at line 1 column 12"},
      {R"({"page_size":-3})", "invalid value: integer `-3`, expected usize at line 1 column 15"},
  });
  // A double also takes integers, so -2 becomes -2.0. 1e400 fails while the number itself is being
  // read, which is why its message names no expected type.
  check<Point>({
      {R"({"x":1,"y":-2})", Point{1.0, -2.0}},
      {"[0.5, 1e2]", Point{0.5, 100.0}},
      {R"({"x":"1","y":2})", R"(invalid type: string "1", expected f64 at line 1 column 8)"},
      {R"({"x":1e400,"y":2})", "number out of range at line 1 column 10"},
  });
  // The lowest i64 reads. 9223372036854775808 is one above the highest but still fits 64 unsigned
  // bits, so it remains an integer and the complaint is about its value, not its type.
  check<Sample>({
      {R"({"pid":-9223372036854775808})", Sample{.pid = INT64_MIN}},
      {R"({"pid":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 26"},
      {R"({"pid":1.5})", "invalid type: floating point `1.5`, expected i64 at line 1 column 10"},
  });
}

TEST(RecordFromText, OptionalDefaultedAndNestedFields) {
  // Null means absent only for optional fields; the defaulted format and full_page reject it. A
  // null still counts as an occurrence, so a second quality after {"quality":null is a duplicate.
  check<Picture>({
      {"{}", Picture{"text", std::nullopt, false, std::nullopt}},
      {R"({"quality":null,"uid":null})", Picture{"text", std::nullopt, false, std::nullopt}},
      {R"({"quality":80,"uid":"e3","full_page":true,"format":"jpeg"})", Picture{"jpeg", 80, true, "e3"}},
      {R"({"format":null})", "invalid type: null, expected a string at line 1 column 14"},
      {R"({"full_page":null})", "invalid type: null, expected a boolean at line 1 column 17"},
      {R"({"quality":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 13"},
      {R"({"quality":nul})", "expected ident at line 1 column 15"},
      {R"({"quality":null,"quality":1})", "duplicate field `quality` at line 1 column 25"},
  });
  // A single string is not taken as a list of one. Elements are checked as they are read, so in
  // ["a",1] the error points at the 1, column 15, not at the list.
  check<Watch>({
      {R"({"texts":[]})", Watch{{}, 500}},
      {R"({"texts":["a","b"],"timeout_ms":5})", Watch{{"a", "b"}, 5}},
      {R"({"texts":"a"})", R"(invalid type: string "a", expected a sequence at line 1 column 12)"},
      {R"({"texts":null})", "invalid type: null, expected a sequence at line 1 column 13"},
      {R"({"texts":["a",1]})", "invalid type: integer `1`, expected a string at line 1 column 15"},
      {R"({"texts":["a",]})", "trailing comma at line 1 column 15"},
      {R"({"texts":["a" "b"]})", "expected `,` or `]` at line 1 column 15"},
  });
  // Each element chooses its own form, so one list can mix arrays and objects. Columns count from
  // the start of the whole document, not of the inner record: the missing value is reported at 22,
  // the brace that closes the element.
  check<Pairs>({
      {R"({"fields":[["a","b"],{"uid":"c","value":"d"}]})", Pairs{{{"a", "b"}, {"c", "d"}}}},
      {R"({"fields":[{"uid":"c"}]})", "missing field `value` at line 1 column 22"},
      {R"({"fields":[["a"]]})", "invalid length 1, expected struct Pair with 2 elements at line 1 column 16"},
      {R"({"fields":[5]})", "invalid type: integer `5`, expected struct Pair at line 1 column 12"},
      {R"({"fields":[{"uid":"c","value":"d","uid":"e"}]})", "duplicate field `uid` at line 1 column 39"},
  });
  // Since args is kept as a JSON value, [1,] inside it gives "trailing comma", where a skipped
  // member gives "expected value". The member id2 is no field and is passed over. In the array row
  // the 2 fills dur and the 3 fills pid, following the tuple.
  check<Sample>({
      {R"({"name":"RunTask"})", Sample{.name = "RunTask"}},
      {R"({"ts":1500,"dur":null,"id2":"x"})", Sample{.ts = 1500.0}},
      {R"({"dur":2.5,"args":{"data":[1,"x"]}})", Sample{.dur = 2.5, .args = {{"data", {1, "x"}}}}},
      {R"({"args":null})", Sample{}},
      {R"(["n","X",1.5,2,3,{"k":1}])", Sample{"n", "X", 1.5, 2.0, 3, {{"k", 1}}}},
      {R"({"ts":"1500"})", R"(invalid type: string "1500", expected f64 at line 1 column 12)"},
      {R"({"name":"a","name":"b"})", "duplicate field `name` at line 1 column 18"},
      {R"({"args":[1,]})", "trailing comma at line 1 column 12"},
  });
}

TEST(RecordFromText, ListOfRecords) {
  auto events = common::record::read<std::vector<Sample>>(R"([{"name":"a"},["b"]])");
  ASSERT_TRUE(events);
  ASSERT_EQ(events->size(), 2u);
  EXPECT_EQ((*events)[1].name, "b");
  auto bad = common::record::read<std::vector<Sample>>(R"([{"name":"a"},5])");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text(), "invalid type: integer `5`, expected struct Sample at line 1 column 15");
  // The map is refused before its brace is consumed, so the column is 0.
  auto not_list = common::record::read<std::vector<Sample>>("{}");
  EXPECT_EQ(not_list.error().text(), "invalid type: map, expected a sequence at line 1 column 0");
}

TEST(RecordFromText, NestingLimitCountsIgnoredMembers) {
  // The record is the first level; the 127th bracket of the ignored member is the 128th.
  const std::string prefix = R"({"uid":"a","x":)";
  // The prefix is 15 characters long, so the bracket that exceeds the limit stands at column 142.
  // The input is balanced, which leaves depth as the only reason to fail.
  auto deep = common::record::read<Tag>(prefix + std::string(200, '[') + std::string(200, ']') + "}");
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().text(),
            "recursion limit exceeded at line 1 column " + std::to_string(prefix.size() + 127));
  // With the record's own brace, 126 brackets make 127 levels, the deepest nesting that still
  // reads.
  auto shallow = common::record::read<Tag>(prefix + std::string(126, '[') + std::string(126, ']') + "}");
  EXPECT_TRUE(shallow);
}

}  // namespace

// The usage example of record.hpp as it stands there, so that it keeps compiling as written.
struct ShellParams {
  std::string command;
  std::string cwd;
  // Without an initialiser here, the value for an absent member comes from the default of 120 in
  // Traits.
  std::uint64_t timeout_secs;
};
template <>
struct common::record::Traits<ShellParams> {
  static constexpr std::string_view NAME = "ShellParams";
  static auto fields() {
    // These defaults are written in the members' own types, while Job's use a string literal and
    // 60u; the reader takes both.
    return std::tuple{required("command", &ShellParams::command),
                      defaulted("cwd", &ShellParams::cwd, std::string{}),
                      defaulted("timeout_secs", &ShellParams::timeout_secs, std::uint64_t{120})};
  }
};

namespace {

// Folds success and failure into one string, so both can be compared the same way. The early
// return is what makes the dereferences below valid.
std::string read_example(std::string_view parameters_json) {
  auto params = common::record::read<ShellParams>(parameters_json);
  if (!params) return "Invalid params: " + params.error().text();
  return params->command + " in \"" + params->cwd + "\", " + std::to_string(params->timeout_secs) + " s";
}

TEST(RecordFromText, TheHeadersUsageExample) {
  EXPECT_EQ(read_example(R"({"command":"ls"})"), "ls in \"\", 120 s");
  EXPECT_EQ(read_example(R"({"cwd":"/tmp"})"), "Invalid params: missing field `command` at line 1 column 14");
}

}  // namespace
