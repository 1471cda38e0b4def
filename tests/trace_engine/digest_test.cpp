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

std::string recorded_events() {
  return testing::gunzip(testing::data_file("delayed-image.json.gz"));
}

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

TEST(DigestTraceParts, NothingWhenAnyPartCannotBeRead) {
  const auto parts = split(nlohmann::json::parse(recorded_events()), 100);
  for (std::string_view bad : {R"([{"name":1}])", R"([{"name":"a","name":"b"}])", "[1]", "[{]"}) {
    std::vector<std::string_view> views(parts.begin(), parts.end());
    views.insert(views.begin() + 20, bad);
    EXPECT_FALSE(digest_trace_parts(views)) << bad;
  }
  EXPECT_EQ(digest_trace_parts({})->event_count, 0u);
}

}  // namespace
}  // namespace trace_engine
