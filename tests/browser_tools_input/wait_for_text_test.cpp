/*
 * Checks, from tables of input and expected text, how strings and numbers are written out: a list
 * of strings in a bracketed debug form, a list of strings as a JavaScript condition on the page's
 * text, and doubles as plain decimals. The functions are called directly on values, so neither a
 * browser nor an event loop takes part.
 */
#include <browser_tools/utils/number_text.hpp>
#include <browser_tools/wait_for.hpp>

#include <gtest/gtest.h>

namespace {

using browser_tools::text_probe_expression;
using browser_tools::texts_debug_form;

TEST(WaitForText, DebugFormOfTheTexts) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
      {{}, "[]"},
      {{"Done"}, R"(["Done"])"},
      {{"a", "b"}, R"(["a", "b"])"},
      {{"say \"hi\"", "back\\slash"}, R"(["say \"hi\"", "back\\slash"])"},
      {{"line\nbreak\ttab\r\x01"}, R"(["line\nbreak\ttab\r\u{1}"])"},
      {{"héllo ✓"}, R"(["héllo ✓"])"},
      // C1 controls are escaped too; other two-byte characters stay as they are.
      {{"nel\u0085\u009f \u00a9\u00c2\u0080"}, R"(["nel\u{85}\u{9f} ©Â\u{80}"])"},
  };
  for (const auto& [texts, form] : cases) EXPECT_EQ(texts_debug_form(texts), form);
}

TEST(WaitForText, ProbeExpressionWritesTextsAsJsonLiterals) {
  // Each text carries its own check for document.body; && binds tighter than ||, so the joined
  // probes need no parentheses. No texts give an empty expression.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
      {{}, ""},
      {{"Done"}, R"(document.body && document.body.innerText.includes("Done"))"},
      {{"a", "b"},
       R"(document.body && document.body.innerText.includes("a") || )"
       R"(document.body && document.body.innerText.includes("b"))"},
      {{"q\"b\\n\nü"}, R"(document.body && document.body.innerText.includes("q\"b\\n\nü"))"},
  };
  for (const auto& [texts, expression] : cases) EXPECT_EQ(text_probe_expression(texts), expression);
}

TEST(PlainNumber, ShortestDecimalWithoutExponent) {
  // The point is moved instead of writing an exponent: 1.5e-7 becomes 0.00000015.
  const std::vector<std::pair<double, std::string>> cases{{10, "10"},
                                                          {20.25, "20.25"},
                                                          {200.5, "200.5"},
                                                          {-3, "-3"},
                                                          {0.1, "0.1"},
                                                          {1e21, "1000000000000000000000"},
                                                          {1.5e-7, "0.00000015"}};
  for (const auto& [value, text] : cases) EXPECT_EQ(browser_tools::utils::plain_number(value), text);
}

}  // namespace
