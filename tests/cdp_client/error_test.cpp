/*
 * Pins the wording of CdpError by building values from a table and comparing both text() and the
 * fmt rendering with the same expected string, so the two outputs cannot drift apart. It then
 * fixes the variant positions of the first and last alternatives.
 */
#include "cdp_client/error.hpp"

#include <gtest/gtest.h>

namespace {

using cdp_client::CdpError;

TEST(CdpErrorTest, EveryKindRendersItsText) {
  // Protocol and Other appear twice for their edge cases. An empty protocol message still leaves
  // the colon and trailing space, and braces inside Other must come out as they went in rather
  // than be read as a format string.
  const std::vector<std::pair<CdpError, std::string>> cases{
      {CdpError::ConnectionFailed{"refused"}, "WebSocket connection failed: refused"},
      {CdpError::ConnectionClosed{}, "WebSocket connection closed unexpectedly"},
      {CdpError::SendFailed{"broken pipe"}, "Failed to send CDP command: broken pipe"},
      {CdpError::Timeout{30000, "Page.navigate"}, "CDP command timed out after 30000ms: Page.navigate"},
      {CdpError::Protocol{-32000, "Not allowed"}, "CDP protocol error (code -32000): Not allowed"},
      {CdpError::Protocol{7, ""}, "CDP protocol error (code 7): "},
      {CdpError::ParseFailed{"bad"}, "Failed to parse CDP response: bad"},
      {CdpError::SessionNotFound{"S"}, "Session not found: S"},
      {CdpError::PageNotFound{"P"}, "Page not found: P"},
      {CdpError::LaunchFailed{"why"}, "Browser launch failed: why"},
      {CdpError::ExecutableNotFound{},
       "Chrome executable not found. Provide --executable-path or install Chrome"},
      {CdpError::TargetNotFound{"T"}, "Target not found: T"},
      {CdpError::NavigationFailed{"net::ERR_NAME_NOT_RESOLVED"},
       "Navigation failed: net::ERR_NAME_NOT_RESOLVED"},
      {CdpError::EvaluationFailed{"Uncaught"}, "JavaScript evaluation failed: Uncaught"},
      {CdpError::ScreenshotFailed{"No data in response"}, "Screenshot failed: No data in response"},
      {CdpError::ElementNotFound{"e5"}, "Element not found for uid: e5"},
      {CdpError::Other{"free {} text"}, "free {} text"},
      {CdpError::Other{""}, ""},
  };
  for (const auto& [error, text] : cases) {
    EXPECT_EQ(error.text(), text);
    EXPECT_EQ(fmt::format("{}", error), text);
  }
  // Adding an alternative before Other shifts it from 15 and fails here, even when no text
  // changes.
  EXPECT_EQ(CdpError(CdpError::Other{""}).value.index(), 15u);
  EXPECT_EQ(CdpError(CdpError::ConnectionFailed{""}).value.index(), 0u);
}

}  // namespace
