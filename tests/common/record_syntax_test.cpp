// Any JSON value read from text: syntax messages and the positions where reading stopped.
#include "common/json.hpp"
#include "common/record.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Parses JSON text into a plain value, with no record type involved, and checks the compact text
// written back or the exact error message. Each row passes through outcome, which turns either
// result into one string, so successes and failures share a table and a comparison. Rows therefore
// depend on the writer as well as the parser: a change in how numbers or escapes are written shows
// up here too. The nesting test builds its inputs in code because they are too long to spell out.
struct Case {
  std::string input;
  std::string expected;  // compact text of the value, or the error text
};

// An error text and a written value look alike to the caller, so a row expecting a value fails
// with the parser's message as the actual text.
std::string outcome(std::string_view input) {
  auto value = common::record::parse_value(input);
  if (!value) return value.error().text();
  return common::json::write_compact(*value).value();
}

void check(const std::vector<Case>& cases) {
  // EXPECT_ lets the loop go on after a mismatch, so one run reports all wrong rows of a table.
  for (const auto& c : cases) EXPECT_EQ(outcome(c.input), c.expected) << "input: " << c.input;
}

TEST(ParseValue, ReadsEveryKindOfValue) {
  // Keys come back sorted and a repeated key keeps its last value, where a record field would be a
  // duplicate error. Exponents too small give zero with its sign kept, but too large ones fail. In
  // 1e99999999999999 that happens at column 12, the tenth exponent digit, where the exponent
  // passes the 32-bit range; a zero mantissa avoids the error. 9007199254740993.0 lies between two
  // doubles and rounds to the even one, ending in 2.
  check({
      {R"({"b":[1,2.5,"x",null,true,false],"a":{}})", R"({"a":{},"b":[1,2.5,"x",null,true,false]})"},
      {" \t\r\n[ 1 , [ ] , { } ]\n ", "[1,[],{}]"},
      {R"({"a":1,"a":2})", R"({"a":2})"},
      {"-0", "-0.0"},
      {"0", "0"},
      {"1e-400", "0.0"},
      {"-1e-400", "-0.0"},
      {"12.5e1", "125.0"},
      {"1E2", "100.0"},
      {"0.1", "0.1"},
      {"0.9936527282127801", "0.9936527282127801"},
      {"123680.89337706643", "123680.89337706643"},
      {"9007199254740993.0", "9007199254740992.0"},
      {"18446744073709551615", "18446744073709551615"},
      {"18446744073709551616", "1.8446744073709552e19"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"-9223372036854775809", "-9.223372036854776e18"},
      {"123456789012345678901234567890.5e-10", "1.2345678901234567e19"},
      {"1e99999999999999", "number out of range at line 1 column 12"},
      {"0e99999999999999", "0.0"},
  });
}

TEST(ParseValue, StringEscapes) {
  check({
      {R"("a\"b\\c\/d\b\f\n\r\t")", R"("a\"b\\c/d\b\f\n\r\t")"},
      {R"("\u00e9\u20AC")", "\"\xC3\xA9\xE2\x82\xAC\""},
      {R"("\uD83D\uDE00")", "\"\xF0\x9F\x98\x80\""},
      {R"("\u0000")", R"("\u0000")"},
      {"\"\x7f\"", "\"\x7f\""},
      {R"("a\qb")", "invalid escape at line 1 column 4"},
      {R"("\u12x4")", "invalid escape at line 1 column 7"},
      {R"("\u12)", "EOF while parsing a string at line 1 column 5"},
      {R"("\)", "EOF while parsing a string at line 1 column 2"},
      {R"("\uDC00")", "lone leading surrogate in hex escape at line 1 column 7"},
      {R"("\uD800")", "unexpected end of hex escape at line 1 column 8"},
      {R"("\uD800\n")", "unexpected end of hex escape at line 1 column 9"},
      {R"("\uD800\u0041")", "lone leading surrogate in hex escape at line 1 column 13"},
      {R"("\uD800)", "EOF while parsing a string at line 1 column 7"},
      {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"\"a\xff\"", "invalid unicode code point at line 1 column 4"},
  });
}

TEST(ParseValue, SyntaxErrorsAndPositions) {
  // Input that ends too soon gives an EOF message, while a wrong character gives its own: nul
  // against nope. Only \n starts a new line; \r counts as a column.
  check({
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"hello", "expected value at line 1 column 1"},
      {"\xc2\xa0{}", "expected value at line 1 column 1"},
      {"nope", "expected ident at line 1 column 2"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"falsy", "expected ident at line 1 column 5"},
      {"not json", "expected ident at line 1 column 2"},
      {"1 2", "trailing characters at line 1 column 3"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"01", "invalid number at line 1 column 2"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"-a", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.a", "invalid number at line 1 column 3"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1e+", "EOF while parsing a value at line 1 column 3"},
      {"1ex", "invalid number at line 1 column 3"},
      {"1e400", "number out of range at line 1 column 5"},
      {"[1,2", "EOF while parsing a list at line 1 column 4"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"[,1]", "expected value at line 1 column 2"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {R"({"a" 1})", "expected `:` at line 1 column 6"},
      {R"({"a")", "EOF while parsing an object at line 1 column 4"},
      {R"({"a":1)", "EOF while parsing an object at line 1 column 6"},
      {R"({"a":1,})", "trailing comma at line 1 column 8"},
      {R"({"a":1 "b":2})", "expected `,` or `}` at line 1 column 8"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"{,}", "key must be a string at line 1 column 2"},
      {"[1\n", "EOF while parsing a list at line 2 column 0"},
      {"[\n1,\n]", "trailing comma at line 3 column 1"},
      {"{\n\"a\":\n}", "expected value at line 3 column 1"},
      {"[\r\n  true,\r\n  nul", "EOF while parsing a value at line 3 column 5"},
  });
}

TEST(ParseValue, NestingLimit) {
  const auto nested = [](std::size_t depth, char open, char close) {
    std::string text(depth, open);
    if (open == '{') {
      // Repeated braces alone would not nest, since an object needs a key before its value, so the
      // text is rebuilt with a key at each level but the innermost.
      text.clear();
      for (std::size_t i = 0; i < depth; ++i) text += i + 1 < depth ? "{\"a\":" : "{";
    }
    return text + std::string(depth, close);
  };
  EXPECT_TRUE(common::record::parse_value(nested(127, '[', ']')));
  EXPECT_TRUE(common::record::parse_value(nested(127, '{', '}')));
  EXPECT_EQ(outcome(nested(128, '[', ']')), "recursion limit exceeded at line 1 column 128");
  // The result is the same as for 128 levels because reading stops at the first bracket over the
  // limit.
  EXPECT_EQ(outcome(nested(100000, '[', ']')), "recursion limit exceeded at line 1 column 128");
  // Each of the 127 outer levels takes five characters, {"a":, so the 128th brace is at 127 * 5 +
  // 1 = 636.
  EXPECT_EQ(outcome(nested(128, '{', '}')), "recursion limit exceeded at line 1 column 636");
}

}  // namespace
