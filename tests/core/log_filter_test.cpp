/*
 * Tests log filtering at two levels: a parsed filter on its own, and the process-wide logger
 * writing to stdout. The filter tests parse a directive text, then ask enabled() about a level and
 * a target, so they leave the logger untouched. The output test installs a filter with init(),
 * captures stdout around the log calls and checks the text that comes out. Since init() changes
 * state shared by the whole process, that test ends by calling it again without arguments.
 */
#include "common/log.hpp"

#include <gtest/gtest.h>

#include <regex>

using common::log::Filter;
using common::log::Level;

TEST(LogFilter, DirectivesPickTheMostSpecificTarget) {
  struct Case {
    std::string filter;
    Level level;
    std::string target;
    bool passes;
  };
  // A line passes when its level is no more verbose than the one chosen for its target, and the
  // longest matching target chooses. With corvane_client=info,corvane_client::grpc=error, an info
  // line for corvane_client::grpc is dropped, while corvane_client::tools matches only the shorter
  // target and passes. Empty directives and surrounding spaces are ignored, and level names may be
  // in capitals.
  const std::vector<Case> cases = {
      {std::string(common::log::DEFAULT_LOG_FILTER), Level::info, "corvane_client::grpc", true},
      {std::string(common::log::DEFAULT_LOG_FILTER), Level::debug, "corvane_client::grpc", false},
      {std::string(common::log::DEFAULT_LOG_FILTER), Level::info, "cdp_client::connection", true},
      {std::string(common::log::DEFAULT_LOG_FILTER), Level::info, "grpc", false},
      {std::string(common::log::DEFAULT_LOG_FILTER), Level::warn, "grpc", true},
      // a target covers the module paths below it, not names that merely start alike
      {"error,corvane_client=debug", Level::debug, "corvane_client_extra", false},
      {"error,corvane_client=debug", Level::debug, "corvane_client::tools::browser", true},
      {"corvane_client=info,corvane_client::grpc=error", Level::info, "corvane_client::grpc", false},
      {"corvane_client=info,corvane_client::grpc=error", Level::info, "corvane_client::tools", true},
      {"debug", Level::debug, "browser_tools::context", true},
      {"debug", Level::trace, "browser_tools::context", false},
      {"trace", Level::trace, "anything", true},
      {"off", Level::error, "anything", false},
      {"info,cdp_client=off", Level::error, "cdp_client::browser", false},
      {"INFO", Level::info, "x", true},
      {" warn , ,x=debug,", Level::debug, "x::y", true},
      {"x=debug", Level::error, "y", false},  // no bare level: other targets log nothing
  };
  for (const auto& c : cases) {
    const auto filter = Filter::parse(c.filter);
    // A fatal check, because the next line dereferences the filter.
    ASSERT_TRUE(filter) << c.filter;
    EXPECT_EQ(filter->enabled(c.level, c.target), c.passes) << c.filter << " / " << c.target;
  }
}

TEST(LogFilter, AnyBadDirectiveRejectsTheWholeText) {
  // In the second text a valid first directive does not rescue a bad later one. The last has no
  // equals sign, so it is read as a level and fails as such.
  for (const auto* text : {"verbose", "info,corvane_client=loud", "=info", "a b=info", "corvane_client"})
    EXPECT_FALSE(Filter::parse(text)) << text;
}

TEST(LogFilter, EmptyTextLetsNothingPass) {
  const auto filter = Filter::parse("");
  ASSERT_TRUE(filter);
  EXPECT_FALSE(filter->enabled(Level::error, "corvane_client"));
  // With no level enabled for any target there is no most verbose one, so the result tests false.
  EXPECT_FALSE(filter->most_verbose());
}

TEST(LogOutput, OneLineWithTimestampLevelTargetMessageAndFields) {
  common::log::init(*Filter::parse("info"), false);
  testing::internal::CaptureStdout();
  common::log::info("corvane_client::tools::browser", "Chrome detected — browser tools enabled",
                    {{"path", "/usr/bin/chromium"}, {"tries", 2}});
  // Must leave no trace: the match below covers the whole capture, so one extra line would fail
  // it.
  common::log::debug("corvane_client::tools::browser", "filtered out");
  const auto out = testing::internal::GetCapturedStdout();
  // The level is padded to five columns, so INFO follows two spaces, one of them the separator.
  const std::regex line(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z  INFO corvane_client::tools::browser: )"
                        R"(Chrome detected — browser tools enabled path=/usr/bin/chromium tries=2\n)");
  EXPECT_TRUE(std::regex_match(out, line)) << out;

  common::log::init(*Filter::parse("info"), true);
  testing::internal::CaptureStdout();
  common::log::warn("x", "coloured", {{"k", "v"}});
  const auto coloured = testing::internal::GetCapturedStdout();
  // The padding space sits inside the colour codes, between the escape that starts yellow and the
  // reset.
  EXPECT_NE(coloured.find("\x1b[33m WARN\x1b[0m"), std::string::npos) << coloured;
  common::log::init();
}
