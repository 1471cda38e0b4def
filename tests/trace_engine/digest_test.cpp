// A trace read in parts, each part's events let go once counted, against one reading of the
// whole event list.

#include "test_support.hpp"

#include <trace_engine/digest.hpp>
#include <trace_engine/insights.hpp>
#include <trace_engine/parser.hpp>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace trace_engine {
namespace {

std::string recorded_events() { return testing::gunzip(testing::data_file("delayed-image.json.gz")); }

// The list's events cut into parts of `per_part` events each, every part an array text.
std::vector<std::string> split(const nlohmann::json& events, std::size_t per_part) {
  std::vector<std::string> parts;
  for (std::size_t first = 0; first < events.size(); first += per_part) {
    const auto end = events.begin() + std::min(events.size(), first + per_part);
    parts.push_back(nlohmann::json(events.begin() + first, end).dump());
  }
  return parts;
}

std::string joined(const std::vector<std::string>& parts) {
  std::string whole = "[";
  for (const auto& part : parts) whole += (whole.size() > 1 ? "," : "") + part.substr(1, part.size() - 2);
  return whole + "]";
}

// Enough events for several parts to be read side by side: the recorded page load four times,
// its long tasks, layout shifts, requests, paints and navigations in every copy.
TEST(DigestTraceParts, GivesTheCountAndMetricsOfTheWholeList) {
  const auto recorded = nlohmann::json::parse(recorded_events());
  nlohmann::json events = nlohmann::json::array();
  for (int copy = 0; copy < 4; ++copy) events.insert(events.end(), recorded.begin(), recorded.end());
  for (std::size_t per_part : {1u, 7u, 250u, 5000u, 20000u}) {
    const auto parts = split(events, per_part);
    const std::vector<std::string_view> views(parts.begin(), parts.end());
    const auto whole = parse_trace(joined(parts));
    ASSERT_TRUE(whole) << whole.error();
    const auto digest = digest_trace_parts(views);
    ASSERT_TRUE(digest) << per_part;
    EXPECT_EQ(digest->event_count, whole->size()) << per_part;
    EXPECT_EQ(digest->metrics, extract_metrics(*whole)) << per_part;
  }
  EXPECT_GT(extract_metrics(parse_trace(recorded.dump()).value()).long_task_count, 0u);
}

// Parts read one after another into the same records, and args left unread where the metrics
// do not need them: no member of an earlier event may stay, args read late must be those of the
// text, and args the quick reader would decline whole still give what parse_trace gives.
TEST(DigestTraceParts, ReusedRecordsAndUnreadArgsGiveTheWholeListsMetrics) {
  const std::vector<std::vector<std::string>> cases = {
      {R"([{"name":"RunTask","ph":"X","ts":1,"dur":80000},{"args":{"data":{"weighted_score_delta":0.5}},"name":"LayoutShift","ts":2}])",
       R"([{"name":"RunTask","ts":3},{"name":"LayoutShift","ts":4}])"},
      {R"([{"args":{"data":{"url":"a.css","renderBlocking":"blocking"}},"cat":"x","name":"ResourceSendRequest","ts":5}])",
       R"([{"args":{"data":{"url":"b.js"}},"cat":"y","name":"ResourceSendRequest","ts":6}])"},
      {R"([{"args":{"a":1,"a":2},"name":"Other"},{"args":{"big":123456789012345678901234},"name":"Other"}])"},
      {R"([{"args":{"data":{"weighted_score_delta":0.1},"data":{"weighted_score_delta":0.3}},"name":"LayoutShift"}])"},
  };
  for (const auto& parts : cases) {
    const std::vector<std::string_view> views(parts.begin(), parts.end());
    const auto whole = parse_trace(joined(parts));
    ASSERT_TRUE(whole) << whole.error();
    const auto digest = digest_trace_parts(views);
    ASSERT_TRUE(digest) << parts.front();
    EXPECT_EQ(digest->event_count, whole->size()) << parts.front();
    EXPECT_EQ(digest->metrics, extract_metrics(*whole)) << parts.front();
  }
}

TEST(DigestTraceParts, NothingWhenAnyPartCannotBeRead) {
  const auto parts = split(nlohmann::json::parse(recorded_events()), 100);
  for (std::string_view bad : {R"([{"name":1}])", R"([{"name":"a","name":"b"}])", "[1]", "[{]",
                               R"([{"cat":1,"name":"a"}])", R"([{"args":{"a":[1,]},"name":"a"}])"}) {
    std::vector<std::string_view> views(parts.begin(), parts.end());
    views.insert(views.begin() + 20, bad);
    EXPECT_FALSE(digest_trace_parts(views)) << bad;
  }
  EXPECT_EQ(digest_trace_parts({})->event_count, 0u);
}

}  // namespace
}  // namespace trace_engine
