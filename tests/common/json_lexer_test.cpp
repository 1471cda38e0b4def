/*
 * Checks the JSON lexer's three scanners on literal texts: numbers, string bodies after their
 * opening quote, and runs of plain bytes. A number is first scanned into a NumberText, which
 * classify and to_double then read, so those two are called after a successful scan. The number
 * and string scanners move the caller's pointer, and the tests compare how far it went as well as
 * the result, on failures too.
 */
#include "common/json_lexer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace lexer = common::json_lexer;
using Kind = lexer::Number::Kind;

// Where scanning stopped: past the number, or at the byte that breaks the grammar.
struct Scan {
  bool ok;
  std::size_t stop;
};

// The scanner advances p by reference, so the offset from the start of the text tells how much was
// consumed. Text left after a number is no error: "12]" succeeds with stop 2.
Scan scan(std::string_view text, lexer::NumberText& number) {
  const char* p = text.data();
  const bool ok = lexer::scan_number(p, text.data() + text.size(), number);
  return {ok, static_cast<std::size_t>(p - text.data())};
}

TEST(JsonLexer, NumberGrammarStopsAtTheOffendingByte) {
  struct Case {
    std::string text;
    bool ok;
    std::size_t stop;
    bool integral = false;
  };
  // A failed scan stops on the byte that cannot continue the number, or at the end when more was
  // needed. "01" stops at 1, because a leading zero must stand alone, while "1e+" stops at 3, its
  // end. A fraction or an exponent makes a number non-integral, even "2E-0".
  const std::vector<Case> cases = {
      {"0", true, 1, true}, {"-0,", true, 2, true}, {"12]", true, 2, true}, {"1.5e+3 ", true, 6},
      {"2E-0", true, 4},    {"-", false, 1},        {"-a", false, 1},       {"01", false, 1},
      {"-01", false, 2},    {"1.", false, 2},       {"1.e5", false, 2},     {".5", false, 0},
      {"1e", false, 2},     {"1e+", false, 3},      {"1e+x", false, 3},     {"+1", false, 0},
  };
  for (const auto& c : cases) {
    lexer::NumberText number{};
    const auto result = scan(c.text, number);
    EXPECT_EQ(result.ok, c.ok) << c.text;
    EXPECT_EQ(result.stop, c.stop) << c.text;
    // The integral flag is compared just for accepted numbers, since a failed scan makes no
    // promise about it.
    if (c.ok) { EXPECT_EQ(number.integral, c.integral) << c.text; }
  }
}

TEST(JsonLexer, NumbersKeepTheirKindAndTheNearestDouble) {
  struct Case {
    std::string text;
    std::optional<Kind> kind;  // none: beyond the largest double
    double value = 0;          // as a double, whatever the kind
  };
  // Whole numbers keep an integer kind up to 2^64-1 and down to -2^63; one step further out they
  // become floating. The two long texts are 1 + 2^-53 exactly, a tie that goes to the even 1.0,
  // and the same with a last digit one higher, which must round up. Dropping late digits would
  // give both the same result.
  const std::vector<Case> cases = {
      {"18446744073709551615", Kind::positive, 18446744073709551615.0},
      {"18446744073709551616", Kind::floating, 18446744073709551616.0},
      {"-9223372036854775808", Kind::negative, -9223372036854775808.0},
      {"-9223372036854775809", Kind::floating, -9223372036854775809.0},
      {"9007199254740993", Kind::positive, 9007199254740993.0},
      {"9007199254740993.0", Kind::floating, 9007199254740992.0},  // a tie, to even
      {"0.1", Kind::floating, 0.1},
      {"1.00000000000000011102230246251565404236316680908203125", Kind::floating, 1.0},
      {"1.00000000000000011102230246251565404236316680908203126", Kind::floating, 1.0000000000000002},
      {"2.2250738585072011e-308", Kind::floating, 2.2250738585072011e-308},
      {"1.7976931348623157e308", Kind::floating, 1.7976931348623157e308},
      {"1e-400", Kind::floating, 0.0},
      {"1e400", std::nullopt},
      {"1" + std::string(400, '0'), std::nullopt},
  };
  for (const auto& c : cases) {
    lexer::NumberText number{};
    ASSERT_TRUE(scan(c.text, number).ok) << c.text;
    const auto classified = lexer::classify(number);
    const auto value = lexer::to_double(number);
    // Both conversions must agree on what is out of range: "1e400" has neither a kind nor a
    // double, while "1e-400" underflows to an accepted zero.
    ASSERT_EQ(classified.has_value(), c.kind.has_value()) << c.text;
    ASSERT_EQ(value.has_value(), c.kind.has_value()) << c.text;
    if (!c.kind) continue;
    EXPECT_EQ(classified->kind, *c.kind) << c.text;
    EXPECT_EQ(*value, c.value) << c.text;
    if (c.kind == Kind::floating) { EXPECT_EQ(classified->floating, c.value) << c.text; }
  }
  // The grammar calls "-0" integral, but no integer can carry its sign, so it is classified as
  // floating. It is checked apart with signbit because -0.0 == 0.0 would hide a lost sign.
  lexer::NumberText negative_zero{};
  ASSERT_TRUE(scan("-0", negative_zero).ok);
  const auto zero = lexer::classify(negative_zero);
  ASSERT_TRUE(zero && zero->kind == Kind::floating);
  EXPECT_TRUE(std::signbit(zero->floating));
}

TEST(JsonLexer, StringEscapesAndSurrogates) {
  using Fault = lexer::StringFault;
  struct Case {
    std::string body;  // after the opening quote
    Fault paired;
    std::string text;               // decoded, when read
    std::size_t stop;               // where reading stopped, paired
    Fault unchecked = Fault::none;  // hex digits only: surrogates are not paired
  };
  const std::vector<Case> cases = {
      {R"(a\"\\\/\b\f\n\r\t" tail)", Fault::none, "a\"\\/\b\f\n\r\t", 18},
      {R"(\u00e9\u20AC")", Fault::none, "\xC3\xA9\xE2\x82\xAC", 13},
      {R"(\ud83d\ude00")", Fault::none, "\xF0\x9F\x98\x80", 13},
      {R"(\udbff\udfff")", Fault::none, "\xF4\x8F\xBF\xBF", 13},
      {R"(\ude00x")", Fault::lone_surrogate, {}, 6},
      {R"(\ud83dx")", Fault::expected_low_escape, {}, 7},
      {R"(\ud83d\n")", Fault::expected_low_escape, {}, 8},
      {R"(\ud83d\u0041")", Fault::lone_surrogate, {}, 12},
      {R"(\ud83d\ud83d")", Fault::lone_surrogate, {}, 12},
      {R"(\ud83d)", Fault::end_of_text, {}, 6, Fault::end_of_text},
      {R"(\u12)", Fault::end_of_text, {}, 4, Fault::end_of_text},
      {R"(\u12g4")", Fault::invalid_escape, {}, 6, Fault::invalid_escape},
      {R"(\x")", Fault::invalid_escape, {}, 2, Fault::invalid_escape},
      {"a\x01\"", Fault::control_character, {}, 2, Fault::control_character},
      {"abc", Fault::end_of_text, {}, 3, Fault::end_of_text},
      {"a\\", Fault::end_of_text, {}, 2, Fault::end_of_text},
  };
  for (const auto& c : cases) {
    const char* end = c.body.data() + c.body.size();
    const char* p = c.body.data();
    std::string text;
    EXPECT_EQ(lexer::read_string(p, end, &text), c.paired) << c.body;
    EXPECT_EQ(static_cast<std::size_t>(p - c.body.data()), c.stop) << c.body;
    if (c.paired == Fault::none) { EXPECT_EQ(text, c.text) << c.body; }

    // Passing no output string must change neither the fault nor the stopping place.
    const char* checked = c.body.data();
    EXPECT_EQ(lexer::read_string(checked, end, nullptr), c.paired) << c.body;
    EXPECT_EQ(checked, p) << c.body;

    // Without pairing, lone halves pass, but broken escapes, control bytes and a missing quote
    // still fail. The stop is not compared, as this mode reads on where the paired one gives up.
    const char* skipped = c.body.data();
    const Fault unchecked = lexer::read_string<lexer::Units::unchecked>(skipped, end, nullptr);
    EXPECT_EQ(unchecked, c.unchecked) << c.body;
  }
}

TEST(JsonLexer, PlainRunEndsAtItsFirstStopWhereverItStands) {
  // Around the stops, bytes an eight-byte test could take for one: neighbours of the quote, the
  // backslash and the control range, and those three with the high bit set.
  const std::string plain = "\x20!#[]\x7f\x80\xA2\xDC\x9F\xFF";
  // Lengths 0 to 24 cover up to three whole eight-byte blocks and all the shorter tails between
  // them.
  for (std::size_t size = 0; size <= 24; ++size) {
    std::string run(size, ' ');
    // The pattern is eleven bytes long, so its bytes fall on different places in successive
    // blocks.
    for (std::size_t i = 0; i < size; ++i) run[i] = plain[i % plain.size()];
    const char* end = run.data() + run.size();
    EXPECT_EQ(lexer::plain_run_end(run.data(), end), end) << size;
    // One stop is planted in an otherwise plain run, so the expected answer is exactly its index.
    for (std::size_t at = 0; at < size; ++at) {
      for (char stop : {'"', '\\', '\x1F', '\0', '\n'}) {
        std::string stopped = run;
        stopped[at] = stop;
        const char* first = stopped.data();
        EXPECT_EQ(lexer::plain_run_end(first, first + size) - first, static_cast<std::ptrdiff_t>(at))
            << size << " " << at << " " << int(stop);
      }
    }
  }
}

}  // namespace
