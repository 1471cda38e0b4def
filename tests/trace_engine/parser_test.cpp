/*
 * Checks that parse_trace turns plain or gzip-compressed trace text into TraceEvent lists, and
 * that refused text gives an error string instead. One table of accepted shapes feeds two tests:
 * the first compares parse_trace with hand-built events, the second compares the quick reader with
 * the strict one. Further tables hold refused text, either with its exact message or with the
 * demand that the quick reader decline it too. Large generated lists then compare the result of
 * parse_trace with the strict reader's, and text laid against an unreadable page exposes reads
 * past the end.
 */
#include "event_readers.hpp"
#include "test_support.hpp"

#include <trace_engine/parser.hpp>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace trace_engine {
namespace {

using testing::gzip;

// Gives every member a value, with a negative pid and the largest signed 64-bit tid, so a reader
// that narrows integers or passes them through a double cannot match it. The object form expects
// it as it stands, the positional form with other args.
TraceEvent full_event() {
  TraceEvent e;
  e.name = "RunTask";
  e.cat = "toplevel";
  e.ph = "X";
  e.ts = 1500;
  e.dur = 80000;
  e.pid = -7;
  e.tid = 9223372036854775807;
  e.args = {{"data", {{"url", "https://a.test/"}}}};
  return e;
}

// One row of the shared table. The label is what a failing check prints, and `usual` is the exact
// answer expected from the quick reader: it must decline a row marked false, not merely be allowed
// to.
struct Accepted {
  std::string label;
  std::string text;
  std::vector<TraceEvent> events;
  bool usual = true;  // the quick reader takes it; unusual shapes are left to the strict one
};

// Builds the expected events by hand, so the first test does not depend on either reader being
// right. A new row is picked up by both table tests, and must therefore be accepted by the strict
// reader as well.
std::vector<Accepted> accepted_cases() {
  TraceEvent named;
  named.name = "RunTask";
  TraceEvent escaped;
  escaped.name = "a\"b\\c/\b\f\n\r\t\xC3\xA9\xF0\x9F\x98\x80";
  TraceEvent numbers;
  // Covers both ends of the 64-bit integers: the largest unsigned value and the smallest signed
  // one. The latter is written as a subtraction because 9223372036854775808 has no signed 64-bit
  // literal to negate.
  numbers.args = {{"u", 18446744073709551615u},
                  {"i", -9223372036854775807 - 1},
                  {"f", 0.5},
                  {"e", 1.5e300},
                  {"z", 0u},
                  {"n", -3}};
  TraceEvent positional = full_event();
  positional.args = {{"a", 1u}};
  TraceEvent first_only;
  first_only.name = "a";
  TraceEvent negative_zero_ts;
  negative_zero_ts.ts = -0.0;
  TraceEvent last_args_member;
  last_args_member.args = {{"a", 2u}};
  // This integer is larger than the greatest signed 64-bit value, 9223372036854775807, so a ts
  // read through a signed integer would not survive.
  TraceEvent big_ts;
  big_ts.ts = 12345678901234567890.0;
  TraceEvent float_ts;
  float_ts.ts = 951093170.125;
  // Shortest forms as Chrome writes them, each the nearest double to its text.
  const auto shortest_float = [](double value) {
    // The same number goes into ts and into args because one ends up in a typed double and the
    // other in a JSON value. Both must round alike, down to the last bit.
    TraceEvent e;
    e.ts = value;
    e.args = {{"v", value}};
    return e;
  };
  // In the half-way row, 9007199254740993 is 2^53 + 1 and lies exactly between the doubles ending
  // in 992 and 994. Rounding to even picks 992, which is the expected value. The two rows before
  // it need correct rounding at 16 and 17 significant digits, where multiplying by a power of ten
  // can miss by one unit.
  return {
      {"empty array", "[]", {}},
      {"empty traceEvents", R"({"traceEvents": []})", {}},
      {"object with metadata",
       R"({"traceEvents": [{"name": "RunTask"}], "metadata": {"x": [1, {"y": null}]}})",
       {named}},
      {"metadata first", R"({"metadata": {}, "traceEvents": [{"name": "RunTask"}]})", {named}},
      {"absent members take defaults", R"([{"name": "RunTask"}])", {named}},
      {"every member",
       R"([{"name":"RunTask","cat":"toplevel","ph":"X","ts":1500,"dur":80000,"pid":-7,)"
       R"("tid":9223372036854775807,"args":{"data":{"url":"https://a.test/"}}}])",
       {full_event()}},
      {"integer ts widened, float ts kept",
       R"([{"ts": 1500}, {"ts": 951093170.125}])",
       {[] {
          // Written with no fraction, 1500 must still arrive as the double 1500.0, next to a ts
          // that has one in the same list.
          TraceEvent e;
          e.ts = 1500;
          return e;
        }(),
        float_ts}},
      {"ts beyond 64 bits", R"([{"ts": 12345678901234567890}])", {big_ts}},
      {"ts -0", R"([{"ts": -0}])", {negative_zero_ts}},
      {"shortest float below 1",
       R"([{"ts": 0.9936527282127801, "args": {"v": 0.9936527282127801}}])",
       {shortest_float(0.9936527282127801)}},
      {"shortest float of 17 digits",
       R"([{"ts": 123680.89337706643, "args": {"v": 123680.89337706643}}])",
       {shortest_float(123680.89337706643)}},
      {"half-way beyond 2^53 rounds to even",
       R"([{"ts": 9007199254740993.0, "args": {"v": 9007199254740993.0}}])",
       {shortest_float(9007199254740992.0)}},
      {"dur null is absent", R"([{"name": "RunTask", "dur": null}])", {named}},
      {"args null", R"([{"args": null}])", {TraceEvent{}}},
      {"unknown members dropped",
       R"([{"id2": {"local": "0x1"}, "name": "RunTask", "s": "t", "bind_id": [1, 2.5, null, true]}])",
       {named}},
      {"escapes decoded", R"([{"name": "a\"b\\c\/\b\f\n\r\t\u00e9\ud83d\ude00"}])", {escaped}},
      {"escaped member name", R"([{"n\u0061me": "RunTask"}])", {named}},
      {"number kinds in args",
       R"([{"args": {"u": 18446744073709551615, "i": -9223372036854775808, "f": 0.5,)"
       R"( "e": 1.5e300, "z": 0, "n": -3}}])",
       {numbers}},
      {"white space everywhere",
       " \r\n\t[ \n {\n \"name\" : \"RunTask\" ,\n \"args\" : { } , \"dur\" : null } \n ] \n",
       {[] {
         // The empty object is assigned explicitly because a default JSON value is null, which
         // does not equal {}. A reader must keep `"args": { }` apart from `"args": null`, which
         // gives a default event in the row above named "args null".
         TraceEvent e;
         e.name = "RunTask";
         e.args = nlohmann::json::object();
         return e;
       }()}},
      {"positional form",
       R"([["RunTask", "toplevel", "X", 1500, 80000, -7, 9223372036854775807,)"
       R"( {"a": 1}]])",
       {positional},
       false},
      {"short positional form", R"([["a"]])", {first_only}, false},
      {"duplicate args member: last wins", R"([{"args": {"a": 1, "a": 2}}])", {last_args_member}, false},
  };
}

// The ASSERT leaves the test before the result is dereferenced, since a failed parse holds an
// error and no events.
TEST(ParseTrace, ReadsEveryAcceptedShape) {
  for (const Accepted& c : accepted_cases()) {
    SCOPED_TRACE(c.label);
    auto events = parse_trace(c.text);
    ASSERT_TRUE(events) << events.error();
    EXPECT_EQ(*events, c.events);
  }
}

// The quick reader takes the usual shapes and reads them exactly as the strict reader does.
TEST(ParseTrace, QuickReaderAgreesWithStrictReader) {
  // A wrong `usual` flag fails in either direction, so a quick reader that starts declining common
  // shapes is noticed even though parse_trace would still give correct events.
  for (const Accepted& c : accepted_cases()) {
    SCOPED_TRACE(c.label);
    auto strict = detail::read_events_strictly(c.text);
    ASSERT_TRUE(strict) << strict.error();
    auto quick = detail::read_events_fast(c.text);
    EXPECT_EQ(quick.has_value(), c.usual);
    if (quick) { EXPECT_EQ(*quick, *strict); }
  }
}

TEST(ParseTrace, NamesTheFault) {
  const std::string invalid_format = "Invalid trace format: expected array or object with traceEvents";
  struct Case {
    std::string text;
    std::string message;
  };
  // Some rows differ from accepted ones only in the member's type. `-0` is taken for ts but
  // refused for tid, because it reads as floating point. The positional row fails at its ninth
  // element, one more than the eight members an event has, and column 37 is that element's opening
  // quote.
  const std::vector<Case> cases = {
      {"42", invalid_format},
      {R"({"events": []})", invalid_format},
      {"{}", invalid_format},
      {R"("traceEvents")", invalid_format},
      {"null", invalid_format},
      {"true", invalid_format},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"not json", "expected ident at line 1 column 2"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"[{},]", "trailing comma at line 1 column 5"},
      {"[] []", "trailing characters at line 1 column 4"},
      {"[{\"name\": \"a\nb\"}]",
       "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {"[\n{\"name\": \"RunTask\"},\n{\"ts\": 01}]", "invalid number at line 3 column 9"},
      {R"({"traceEvents": "x"})", R"(invalid type: string "x", expected a sequence at line 1 column 19)"},
      {R"({"traceEvents": {}})", "invalid type: map, expected a sequence at line 1 column 16"},
      {"[1]", "invalid type: integer `1`, expected struct TraceEvent at line 1 column 2"},
      {R"([{"name": 5}])", "invalid type: integer `5`, expected a string at line 1 column 11"},
      {R"([{"name": null}])", "invalid type: null, expected a string at line 1 column 14"},
      {R"([{"ts": "1500"}])", R"(invalid type: string "1500", expected f64 at line 1 column 14)"},
      {R"([{"dur": true}])", "invalid type: boolean `true`, expected f64 at line 1 column 13"},
      {R"([{"pid": 1.5}])", "invalid type: floating point `1.5`, expected i64 at line 1 column 12"},
      {R"([{"tid": -0}])", "invalid type: floating point `-0.0`, expected i64 at line 1 column 11"},
      {R"([{"pid": 9223372036854775808}])",
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 28"},
      {R"([{"ts": 1e400}])", "number out of range at line 1 column 13"},
      {R"([{"name": "a", "name": "b"}])", "duplicate field `name` at line 1 column 21"},
      {R"([{"args": {}, "ts": 1, "args": null}])", "duplicate field `args` at line 1 column 29"},
      {R"([["a", "b", "c", 1, null, 2, 3, {}, "x"]])", "trailing characters at line 1 column 37"},
      {R"([{"name": "\ud800"}])", "unexpected end of hex escape at line 1 column 18"},
  };
  // The input text itself serves as the trace label, so a failure shows which row broke.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto events = parse_trace(c.text);
    ASSERT_FALSE(events);
    EXPECT_EQ(events.error(), c.message);
  }
}

// Text the strict reader refuses must never be taken by the quick one.
TEST(ParseTrace, QuickReaderDeclinesMalformedText) {
  // Several rows are faulty only in places whose value would be dropped, such as 1e400 under `id2`
  // or inside `metadata`. Skipping an unknown member must therefore still check its numbers. The
  // last row writes a 1 and 400 zeros without an exponent, which is also beyond the largest
  // double, about 1.8e308.
  for (const std::string& text :
       std::vector<std::string>{R"([{"ts": 1.}])",
                                R"([{"ts": .5}])",
                                R"([{"ts": -}])",
                                R"([{"ts": +1}])",
                                R"([{"ts": 1e}])",
                                R"([{"ts": 1e+}])",
                                R"([{"ts": NaN}])",
                                R"([{"ts": Infinity}])",
                                R"([{"ts": 00}])",
                                R"([{"args": tru}])",
                                R"([{"args": nul}])",
                                R"([{"dur": nulll}])",
                                R"([{"name": "\x"}])",
                                R"([{"name": "\u12"}])",
                                R"([{"name": "\udc00"}])",
                                R"([{"name": "\ud800\u0041"}])",
                                R"([{"name": "a)",
                                R"([{"name" "a"}])",
                                R"([{"name": "a",}])",
                                R"([{"args": [1,]}])",
                                R"([{"args": {"a" 1}}])",
                                R"([{"args": {1: 2}}])",
                                R"([{}{}])",
                                R"([{}] x)",
                                R"({"traceEvents": [{}]} {})",
                                R"({"traceEvents": [{}], })",
                                "[{\"name\": \"tab\there\"}]",
                                "[{}]\f",
                                R"([{"name": "RunTask"}, 1])",
                                R"({"traceEvents": [{}], "traceEvents": []})",
                                R"([{"id2": 1e400}])",
                                R"({"traceEvents": [], "metadata": {"a": [-1e400]}})",
                                "[{\"id2\": 1" + std::string(400, '0') + "}]"}) {
    SCOPED_TRACE(text);
    // Both checks are needed: the first shows that the quick reader did not take the text, the
    // second that falling back did not let it through.
    EXPECT_FALSE(detail::read_events_fast(text));
    EXPECT_FALSE(parse_trace(text));
  }
}

// Text placed at the very end of a readable page, with an unreadable page after it, so that
// reading a byte past its end faults.
class GuardedText {
 public:
  // Maps two pages, makes the second unreadable and copies the text so that its last byte is the
  // last of the first page. The text must fit in one page, since the start is found by counting
  // back from the boundary.
  explicit GuardedText(std::string_view text) : page_(static_cast<std::size_t>(sysconf(_SC_PAGESIZE))) {
    void* pages = mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED) throw std::system_error(errno, std::generic_category(), "mmap");
    pages_ = static_cast<char*>(pages);
    if (mprotect(pages_ + page_, page_, PROT_NONE) != 0)
      throw std::system_error(errno, std::generic_category(), "mprotect");
    // With 4096-byte pages, the one-byte text "[" starts at offset 4095, and offset 4096 already
    // belongs to the protected page.
    char* start = pages_ + page_ - text.size();
    std::memcpy(start, text.data(), text.size());
    text_ = {start, text.size()};
  }
  ~GuardedText() { munmap(pages_, 2 * page_); }
  // A copy would hold the same address and unmap the pages a second time.
  GuardedText(const GuardedText&) = delete;
  GuardedText& operator=(const GuardedText&) = delete;

  // The view points into the mapping, so it is valid only while this object lives.
  std::string_view text() const { return text_; }

 private:
  std::size_t page_;
  char* pages_ = nullptr;
  std::string_view text_;
};

// Each text stops just after the list opens, where a reader looking for the first event or a
// closing bracket would step past the end. There is no terminating zero to stop it, unlike in a
// std::string.
TEST(ParseTrace, TextEndingInsideTheEventListIsReadWithinItsBounds) {
  struct Case {
    std::string_view text;
    std::string message;
  };
  for (const Case& c : {Case{"[", "EOF while parsing a list at line 1 column 1"},
                        Case{"[ \n", "EOF while parsing a list at line 2 column 0"},
                        Case{R"({"traceEvents":[)", "EOF while parsing a list at line 1 column 16"},
                        Case{R"({"traceEvents": [ )", "EOF while parsing a list at line 1 column 18"}}) {
    SCOPED_TRACE(c.text);
    // Must stay alive until both readers are done, as they read straight from its pages.
    const GuardedText guarded(c.text);
    EXPECT_FALSE(detail::read_events_fast(guarded.text()));
    auto events = parse_trace(guarded.text());
    ASSERT_FALSE(events);
    EXPECT_EQ(events.error(), c.message);
  }
}

// A reader that recurses once per bracket without a limit would exhaust the stack on 100000 levels
// and end the whole test program. Only the start of the message is compared, so the position is
// left open.
TEST(ParseTrace, DeepNestingIsRefusedNotOverflowed) {
  std::string deep = "[{\"args\": " + std::string(100000, '[') + std::string(100000, ']') + "}]";
  auto events = parse_trace(deep);
  ASSERT_FALSE(events);
  EXPECT_TRUE(events.error().starts_with("recursion limit exceeded")) << events.error();
}

// The lone FF becomes one U+FFFD, and the cut-off three-byte sequence E2 82 also becomes one, not
// two. The literals are split before `b` because it is a hex digit and would otherwise be taken
// into the \x escape. Compressed data is treated differently: GzipFaults expects an error for such
// bytes.
TEST(ParseTrace, InvalidUtf8InPlainDataBecomesReplacementCharacters) {
  auto events = parse_trace(
      "[{\"name\": \"a\xFF"
      "b\xE2\x82\"}]");
  ASSERT_TRUE(events) << events.error();
  ASSERT_EQ(events->size(), 1u);
  EXPECT_EQ(events->front().name,
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD");
}

TEST(ParseTrace, GzipDataGivesTheSameEvents) {
  const std::string text =
      R"({"traceEvents": [{"name": "RunTask", "ts": 1, "dur": 60000}, {"name": "x\u00e9"}]})";
  auto plain = parse_trace(text);
  auto compressed = parse_trace(gzip(text));
  ASSERT_TRUE(plain) << plain.error();
  ASSERT_TRUE(compressed) << compressed.error();
  EXPECT_EQ(*compressed, *plain);
  EXPECT_EQ(compressed->size(), 2u);
}

// The cut falls between two events, so neither member is valid JSON alone. Parsing succeeds only
// if decompression continues into the next member and joins the output first.
TEST(ParseTrace, ConcatenatedGzipMembersAreOneStream) {
  auto events = parse_trace(gzip("[{\"name\": \"a\"},") + gzip("{\"name\": \"b\"}]"));
  ASSERT_TRUE(events) << events.error();
  ASSERT_EQ(events->size(), 2u);
  EXPECT_EQ((*events)[1].name, "b");
}

TEST(ParseTrace, GzipFaults) {
  const std::string valid = gzip("[]");
  std::string bad_checksum = valid;
  // A gzip member ends with a four-byte CRC-32 and a four-byte length, so the fifth byte from the
  // end is the last of the checksum. Changing it leaves the compressed data and the length intact.
  bad_checksum[bad_checksum.size() - 5] ^= 0x55;
  struct Case {
    std::string label;
    std::string data;
    std::string message;
  };
  // The truncated row loses exactly the four length bytes, so all the content is there and the
  // stream must still be refused. Bytes after a complete member are read as the header of another
  // one, hence the header message for "xyz".
  const std::vector<Case> cases = {
      {"corrupt header", std::string("\x1f\x8bxxxxxxxxxxxx"), "unknown compression method"},
      {"magic alone", std::string("\x1f\x8b"), "unexpected end of file"},
      {"truncated", valid.substr(0, valid.size() - 4), "unexpected end of file"},
      {"checksum", bad_checksum, "incorrect data check"},
      {"not UTF-8 inside", gzip("[{\"name\": \"\xFF\"}]"), "stream did not contain valid UTF-8"},
      {"garbage after a member", valid + "xyz", "incorrect header check"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto events = parse_trace(c.data);
    ASSERT_FALSE(events);
    EXPECT_EQ(events.error(), c.message);
  }
}

// Compression is recognised by two bytes, 1f 8b. The first alone goes to the JSON reader, whose
// message shows which path was taken.
TEST(ParseTrace, OneByteOfTheMagicIsReadAsText) {
  auto events = parse_trace("\x1f");
  ASSERT_FALSE(events);
  EXPECT_EQ(events.error(), "expected value at line 1 column 1");
}

// Large lists are read in pieces side by side, cut at guessed event starts. Text that looks
// like a place to cut (inside strings, nested arrays of objects) must not change the result:
// `traps` sets how much of it each event carries, so that most guesses land in it.
std::string large_trace(std::size_t count, std::string_view separator, std::size_t traps = 1) {
  std::string fake_events, nested;
  for (std::size_t i = 0; i < traps; ++i) {
    // The raw string keeps its backslashes, so in the JSON text the quotes are escaped and the
    // whole piece stays inside one string value. Its `},{` still looks like the border between two
    // events, and the trailing backslashes test whether escapes are counted correctly before a
    // quote.
    fake_events += R"(},{\"name\":\"fake\"},{ \\\\)";
    // These are real objects inside an args array, so they parse on their own but are not events
    // of the list. The comma is left out before the first to keep the array valid.
    nested += std::string(i > 0 ? "," : "") + R"({"x":1},{"y":[{},{}]})";
  }
  std::string text = "[";
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) text += separator;
    // The kinds repeat every four events, which places a "Str" event at index 1, where the test
    // below looks for its string. The last kind occurs only for i of 3 or more, so its tid is
    // never written as `-0`, which would be refused.
    switch (i % 4) {
      case 0: text += fmt::format(R"({{"name":"RunTask","ts":{},"dur":{},"args":{{}}}})", i, i % 97); break;
      case 1: text += fmt::format(R"({{"name":"Str","ts":{},"args":{{"s":"{}"}}}})", i, fake_events); break;
      case 2: text += fmt::format(R"({{"name":"Nested","ts":{},"args":{{"a":[{}]}}}})", i, nested); break;
      case 3:
        text += fmt::format(R"({{"name":"Many","cat":"c","ph":"X","pid":{},"tid":-{},"ts":{}.5}})", i, i, i);
        break;
    }
  }
  return text + "]";
}

TEST(ParseTrace, LargeListsReadInPiecesMatchTheStrictReader) {
  struct Case {
    std::string_view separator;
    std::size_t count;
    std::size_t traps;
  };
  // The separators vary the white space around the comma between events. The last row has fewer
  // events, but each string or nested array in it carries 100 traps.
  for (const Case& c :
       {Case{",", 60000, 1}, Case{",\n  ", 60000, 1}, Case{" , ", 60000, 1}, Case{",", 8000, 100}}) {
    SCOPED_TRACE(fmt::format("separator '{}', {} traps", c.separator, c.traps));
    const std::string text = large_trace(c.count, c.separator, c.traps);
    auto events = parse_trace(text);
    ASSERT_TRUE(events) << events.error();
    auto strict = detail::read_events_strictly(text);
    ASSERT_TRUE(strict) << strict.error();
    ASSERT_EQ(events->size(), c.count);
    // Compared inside EXPECT_TRUE because EXPECT_EQ would try to print both lists, thousands of
    // events long, on a mismatch.
    EXPECT_TRUE(*events == *strict);
    // Shows that the trap text came back as one decoded string: the four backslashes in the JSON
    // are two here.
    EXPECT_TRUE((*events)[1].args["s"].get<std::string>().starts_with("},{\"name\":\"fake\"},{ \\\\"));
  }
}

TEST(ParseTrace, LargeObjectFormWithMembersAfterTheList) {
  // The metadata array also contains `}, {`, after the list has closed. A cut placed there must
  // not add events, so the count has to stay at 40000.
  const std::string text =
      R"({"traceEvents": )" + large_trace(40000, ",") + R"(, "metadata": {"a": [{"b": 1}, {"c": 2}]}})";
  auto events = parse_trace(text);
  ASSERT_TRUE(events) << events.error();
  EXPECT_EQ(events->size(), 40000u);
}

TEST(ParseTrace, FaultDeepInALargeListNamesItsPlace) {
  std::string text = large_trace(60000, ",\n");
  const std::string faulty = R"({"name":"Bad","name":"Twice"})";
  const std::size_t at = text.find(R"({"name":"RunTask","ts":40000,)");
  ASSERT_NE(at, std::string::npos);
  text.insert(at, faulty + ",\n");
  auto events = parse_trace(text);
  ASSERT_FALSE(events);
  // The position counts from the start of the whole text, not from the piece holding the fault.
  // Column 20 is the closing quote of the second `name` in the inserted event.
  EXPECT_EQ(events.error(), "duplicate field `name` at line 40001 column 20");
}

}  // namespace
}  // namespace trace_engine
