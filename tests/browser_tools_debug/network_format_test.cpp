/*
 * Checks how network entries, given as JSON, become text, with no browser involved. For a list,
 * entries pass through the URL and type filters, then paging, and those left on the page become
 * numbered lines; for a single entry, a detail text is built section by section. Sizes and
 * durations look the same in both views and have tests of their own first. A request and its
 * response are separate entries, and malformed ones must still yield text.
 */
#include "browser_tools/formatters/network.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace browser_tools::formatters::network;
using nlohmann::json;

TEST(FormatNumbers, BytesAndDurationsRoundAtTheirUnits) {
  // The unit is chosen before rounding, so 1023.6 stays in bytes and shows as 1024B, and 1048575,
  // one short of a megabyte, shows as 1024.0KB.
  const std::vector<std::pair<double, std::string>> bytes{
      {0, "0B"},       {1023.4, "1023B"},     {1023.6, "1024B"},  {1024, "1.0KB"},
      {1536, "1.5KB"}, {1048575, "1024.0KB"}, {1048576, "1.0MB"}, {5.5 * 1048576, "5.5MB"},
  };
  for (const auto& [value, text] : bytes) EXPECT_EQ(format_bytes(value), text) << value;

  // The unit comes first here too: 999.6 gives 1000ms, not 1.00s. Ties go to the even digit, so
  // 12.5 gives 12ms.
  const std::vector<std::pair<double, std::string>> durations{
      {12.4, "12ms"}, {12.5, "12ms"}, {999.6, "1000ms"}, {1000, "1.00s"}, {1500, "1.50s"},
  };
  for (const auto& [value, text] : durations) EXPECT_EQ(format_duration(value), text) << value;
}

TEST(ExtractDuration, FirstRuleThatAppliesWins) {
  // The order is a numeric duration, then the timing object, then endTime minus startTime.
  // receiveHeadersEnd is used as it is, without subtracting requestTime: 1.5 and 35.2 give 35.2. A
  // zero there does not count, so that case goes on to 4 - 1 = 3, and a duration held as a string
  // is passed over for 2.5 - 2 = 0.5.
  const std::vector<std::pair<json, std::optional<double>>> cases{
      {json::array(), std::nullopt},
      {json{{"duration", 7}, {"timing", {{"requestTime", 1}, {"receiveHeadersEnd", 9}}}}, 7.0},
      {json{{"timing", {{"requestTime", 1.5}, {"receiveHeadersEnd", 35.2}}}}, 35.2},
      // A timing without a start time settles it: none, even with start and end times.
      {json{{"timing", {{"receiveHeadersEnd", 35.2}}}, {"startTime", 1}, {"endTime", 4}}, std::nullopt},
      {json{{"timing", {{"requestTime", 1}, {"receiveHeadersEnd", 0}}}, {"startTime", 1}, {"endTime", 4}},
       3.0},
      {json{{"duration", "7"}, {"startTime", 2}, {"endTime", 2.5}}, 0.5},
      {json{{"startTime", 2}}, std::nullopt},
      {json{{"url", "x"}}, std::nullopt},
  };
  for (const auto& [entry, expected] : cases) EXPECT_EQ(extract_duration_ms(entry), expected) << entry;
}

const json REQUEST = {{"method", "POST"},
                      {"url", "http://h/api/save"},
                      {"requestId", "1"},
                      {"resourceType", "Fetch"},
                      {"startTime", 100.5}};
// Has no method, so the expected texts show the fallback GET.
const json RESPONSE = {{"_isResponse", true},
                       {"url", "http://h/app.js"},
                       {"status", 200},
                       {"statusText", "OK"},
                       {"mimeType", "text/javascript"},
                       {"encodedDataLength", 2048},
                       {"resourceType", "Script"},
                       {"timing", {{"requestTime", 5.0}, {"receiveHeadersEnd", 35.2}}}};

TEST(FormatNetworkRequests, RequestAndResponseLines) {
  EXPECT_EQ(format_network_requests({REQUEST, RESPONSE}, {}, {}, 1, 25),
            "Page 1/1 (2 items total)\n\n"
            "[0] POST http://h/api/save -> pending\n"
            "[1] GET http://h/app.js -> 200 (text/javascript, 2.0KB, 35ms)\n");
}

TEST(FormatNetworkRequests, DetailFallbacks) {
  // A field of the wrong type is left out rather than reported, and it can still block its
  // fallback: with encodedDataLength as a string, dataLength is not tried.
  const std::vector<std::pair<json, std::string>> cases{
      {json(42), "[0] GET ? -> pending\n"},
      {json{{"status", 404.0}}, "[0] GET ? -> pending\n"},  // not an integer
      {json{{"status", 304}, {"contentType", "image/png"}, {"dataLength", 10}},
       "[0] GET ? -> 304 (image/png, 10B)\n"},
      // A present "mimeType" hides "contentType" even when it is not usable.
      {json{{"mimeType", ""}, {"contentType", "a/b"}}, "[0] GET ? -> pending\n"},
      {json{{"mimeType", 5}, {"contentType", "a/b"}}, "[0] GET ? -> pending\n"},
      {json{{"encodedDataLength", "big"}, {"dataLength", 10}}, "[0] GET ? -> pending\n"},
      {json{{"duration", 1500}}, "[0] GET ? -> pending (1.50s)\n"},
  };
  for (const auto& [entry, line] : cases) {
    EXPECT_EQ(format_network_requests({entry}, {}, {}, 1, 25), "Page 1/1 (1 items total)\n\n" + line)
        << entry;
  }
}

TEST(FormatNetworkRequests, FiltersThenNumbersByFilteredPosition) {
  // The URL filter minds case and the type filter does not. The plain string has neither field,
  // yet it counts when the filters ask for nothing, which makes that total 4.
  const std::vector<json> entries{
      {{"url", "http://h/lower/app.js"}, {"resourceType", "Script"}},
      {{"url", "http://h/LOWER/app.js"}, {"resourceType", "Script"}},
      {{"url", "http://h/lower/pic.png"}, {"resourceType", "Image"}},
      json("not an object"),
  };
  EXPECT_EQ(format_network_requests(entries, "lower", "script", 1, 25),
            "Page 1/1 (1 items total)\n\n[0] GET http://h/lower/app.js -> pending\n");
  EXPECT_EQ(format_network_requests(entries, "", "IMAGE", 1, 25),
            "Page 1/1 (1 items total)\n\n[0] GET http://h/lower/pic.png -> pending\n");
  EXPECT_EQ(format_network_requests(entries, "", std::nullopt, 1, 25).substr(0, 26),
            "Page 1/1 (4 items total)\n\n");
  EXPECT_EQ(format_network_requests(entries, "nowhere", {}, 1, 25), "No matching network requests.");
  EXPECT_EQ(format_network_requests({}, {}, {}, 1, 25), "No matching network requests.");
  // An entry without a resource type only matches the empty type.
  EXPECT_TRUE(matches_filter(json::object(), std::nullopt, ""));
  EXPECT_FALSE(matches_filter(json::object(), std::nullopt, "Script"));
}

TEST(FormatNetworkRequests, PagesNumberFromTheWholeList) {
  std::vector<json> entries;
  for (int i = 0; i < 30; ++i) entries.push_back({{"url", "u" + std::to_string(i)}});
  const std::string second = format_network_requests(entries, {}, {}, 2, 25);
  // The header with its blank line is 27 characters long, so the search from there finds the end
  // of the first item line.
  EXPECT_EQ(second.substr(0, second.find('\n', 27) + 1),
            "Page 2/2 (30 items total)\n\n[25] GET u25 -> pending\n");
  EXPECT_EQ(format_network_requests(entries, {}, {}, 3, 25), "Page 3/2 (30 items total)\n\n");
  EXPECT_EQ(format_network_requests(entries, {}, {}, 1, 0), "Page 1/0 (30 items total)\n\n");
  // With older entries dropped, numbers go on from the first kept entry's index.
  const std::string later = format_network_requests(entries, {}, {}, 2, 25, 1000);
  // The offset moves only the printed index, 1000 + 25; the page count and the total still
  // describe the 30 entries passed in.
  EXPECT_EQ(later.substr(0, later.find('\n', 27) + 1),
            "Page 2/2 (30 items total)\n\n[1025] GET u25 -> pending\n");
}

TEST(FormatNetworkRequestDetail, FullResponse) {
  json entry = RESPONSE;
  entry["requestHeaders"] = {{"Accept", "*/*"}, {"X-Num", 5}};
  entry["responseHeaders"] = json::object();
  // Adds to the timing copied from RESPONSE, whose receiveHeadersEnd of 35.2 less the start of 30
  // gives the 5.2ms of waiting. Request Sent is 20.75 - 20.5 = 0.25, shown as 0.2 with the tie
  // going to even. The ssl pair of -1 yields no line.
  entry["timing"].update({{"dnsStart", 0},
                          {"dnsEnd", 12.3},
                          {"connectStart", 12.3},
                          {"connectEnd", 20},
                          {"sslStart", -1},
                          {"sslEnd", -1},
                          {"sendStart", 20.5},
                          {"sendEnd", 20.75},
                          {"receiveHeadersStart", 30}});
  entry["body"] = "hello";
  EXPECT_EQ(format_network_request_detail(entry),
            "## GET http://h/app.js\n\n"
            "**Status:** 200 OK\n"
            "**Resource Type:** Script\n"
            "**MIME Type:** text/javascript\n"
            "**Size:** 2.0KB\n"
            "**Duration:** 35ms\n"
            "\n### Request Headers\n  Accept: */*\n  X-Num: 5\n"
            "\n### Response Headers\n"
            "\n### Timing Breakdown\n"
            "  DNS Lookup: 12.3ms\n  Connection: 7.7ms\n  Request Sent: 0.2ms\n"
            "  Waiting (TTFB): 5.2ms\n"
            "\n### Body Preview\nhello\n");
}

TEST(FormatNetworkRequestDetail, MinimalEntries) {
  // Unlike the list, the detail prints an empty mimeType as it stands. A phase with a negative
  // start is dropped even when its end is 3, but the heading stays because a timing object is
  // there.
  const std::vector<std::pair<json, std::string>> cases{
      {json(nullptr), "## GET ?\n\n**Status:** pending\n"},
      {json::array({1, 2}), "## GET ?\n\n**Status:** pending\n"},
      {REQUEST, "## POST http://h/api/save\n\n**Status:** pending\n**Resource Type:** Fetch\n"},
      {json{{"statusText", ""}, {"status", 204}, {"contentType", "x/y"}, {"mimeType", ""}},
       "## GET ?\n\n**Status:** 204\n**MIME Type:** \n"},
      {json{{"timing", {{"sslStart", -1}, {"sslEnd", 3}}}},
       "## GET ?\n\n**Status:** pending\n\n### Timing Breakdown\n"},
  };
  for (const auto& [entry, text] : cases) EXPECT_EQ(format_network_request_detail(entry), text) << entry;
}

TEST(FormatNetworkRequestDetail, BodyPreviewCountsCharactersNotBytes) {
  const std::string head = "## GET ?\n\n**Status:** pending\n\n### Body Preview\n";
  std::string two_byte;
  for (int i = 0; i < 600; ++i) two_byte += "\xC3\xA9";  // é
  std::string long_two_byte;
  for (int i = 0; i < 1001; ++i) long_two_byte += "\xC3\xA9";
  // The limit is 1000 characters: 600 two-byte letters make 1200 bytes and stay whole, while 1001
  // of them are cut to 1000, which is 2000 bytes. An empty body still gets its heading.
  const std::vector<std::pair<std::string, std::string>> cases{
      {std::string(1000, 'a'), std::string(1000, 'a') + "\n"},
      {std::string(1001, 'a'), std::string(1000, 'a') + "\n... (truncated)\n"},
      {two_byte, two_byte + "\n"},
      {long_two_byte, long_two_byte.substr(0, 2000) + "\n... (truncated)\n"},
      {"", "\n"},
  };
  for (const auto& [body, preview] : cases) {
    EXPECT_EQ(format_network_request_detail(json{{"body", body}}), head + preview) << body.size();
  }
}

}  // namespace
