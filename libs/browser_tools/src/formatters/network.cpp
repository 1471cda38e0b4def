/*
 * Renders recorded network requests, held as Chrome JSON, as a filtered and paged list or as a
 * detailed report on one entry. The list form copies the matching entries, cuts a window from them
 * and writes one line per entry. The report form writes a heading and status, then adds the
 * sections whose data is present. Both share the same fallbacks for method, URL and status and the
 * same size and duration rules, so an entry reads alike in both.
 */
#include "browser_tools/formatters/network.hpp"

#include "browser_tools/utils/pagination.hpp"
#include "json_members.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

namespace browser_tools::formatters::network {

namespace jm = json_members;
using nlohmann::json;

namespace {

// Counted in UTF-8 characters, not bytes, so the preview can take up more than 1000 bytes.
constexpr std::size_t BODY_PREVIEW_CHARS = 1000;

struct TimingRow {
  const char* label;
  const char* start_key;
  const char* end_key;
};

// The report lists the phases in this order. The array size is written out, so a sixth row needs
// the 5 changed as well.
constexpr std::array<TimingRow, 5> TIMING_ROWS{{
    {"DNS Lookup", "dnsStart", "dnsEnd"},
    {"Connection", "connectStart", "connectEnd"},
    {"TLS/SSL", "sslStart", "sslEnd"},
    {"Request Sent", "sendStart", "sendEnd"},
    {"Waiting (TTFB)", "receiveHeadersStart", "receiveHeadersEnd"},
}};

std::string method_of(const json& entry) {
  const std::string* method = jm::text(entry, "method");
  return method ? *method : "GET";
}

std::string url_of(const json& entry) {
  const std::string* url = jm::text(entry, "url");
  return url ? *url : "?";
}

// Only an integer counts as a status. An entry whose status is absent or not an integer is shown
// as "pending".
std::string status_of(const json& entry) {
  const auto status = jm::integer(entry, "status");
  return status ? fmt::to_string(*status) : "pending";
}

// "encodedDataLength" when present, else "dataLength"; only a number counts.
std::optional<double> size_of(const json& entry) {
  return jm::number(jm::first_present(entry, "encodedDataLength", "dataLength"));
}

// Folds A to Z only and does not depend on the locale. The whole strings must match: "XHR" equals
// "xhr", but "xh" does not.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return std::ranges::equal(a, b, {}, lower, lower);
}

std::string request_line(const json& entry, std::uint64_t number) {
  std::vector<std::string> details;
  // The first member present is chosen before its type is checked, so a mimeType that is not a
  // string hides a usable contentType and the line shows no type.
  const json* mime = jm::first_present(entry, "mimeType", "contentType");
  if (mime && mime->is_string() && !mime->get_ref<const std::string&>().empty()) {
    details.push_back(mime->get<std::string>());
  }
  if (const auto size = size_of(entry)) details.push_back(format_bytes(*size));
  if (const auto duration = extract_duration_ms(entry)) details.push_back(format_duration(*duration));
  // The parentheses appear only when there is something to put in them, as in "(text/html, 1.5KB,
  // 120ms)".
  const std::string suffix = details.empty() ? "" : fmt::format(" ({})", fmt::join(details, ", "));
  return fmt::format("[{}] {} {} -> {}{}\n", number, method_of(entry), url_of(entry), status_of(entry),
                     suffix);
}

void append_headers(std::string& out, const json& entry, const char* key, const char* heading) {
  const json* headers = jm::member(entry, key);
  // An absent member leaves out the heading too, while an empty object still gets one.
  if (!headers || !headers->is_object()) return;
  out += heading;
  for (const auto& [name, value] : headers->items()) {
    out += fmt::format("  {}: {}\n", name, value.is_string() ? value.get<std::string>() : jm::compact(value));
  }
}

void append_timing(std::string& out, const json& entry) {
  const json* timing = jm::member(entry, "timing");
  if (!timing || !timing->is_object()) return;
  out += "\n### Timing Breakdown\n";
  for (const TimingRow& row : TIMING_ROWS) {
    const auto start = jm::number(*timing, row.start_key);
    // Both ends are needed: a start of 2.5 and an end of 10 print as "7.5ms", and a row missing
    // either one is skipped.
    const auto end = jm::number(*timing, row.end_key);
    // Chrome marks a phase that did not take place with -1.
    if (start && end && *start >= 0 && *end >= 0) {
      out += fmt::format("  {}: {:.1f}ms\n", row.label, *end - *start);
    }
  }
}

// Byte length of the first `limit` characters of UTF-8 text, or npos when it has no more.
std::size_t prefix_bytes(std::string_view utf8, std::size_t limit) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    if ((static_cast<unsigned char>(utf8[i]) & 0xC0) == 0x80) continue;  // continuation byte
    // The character after the limit is what triggers the cut, and its first byte is the returned
    // length, so no character is split. For "aéb" with limit 2 the result is 3, since é takes two
    // bytes; "aé" alone gives npos.
    if (chars++ == limit) return i;
  }
  return std::string_view::npos;
}

void append_body(std::string& out, const json& entry) {
  const std::string* body = jm::text(entry, "body");
  if (!body) return;
  out += "\n### Body Preview\n";
  // A body of exactly 1000 characters gives npos and is shown whole, without the truncation mark.
  const std::size_t cut = prefix_bytes(*body, BODY_PREVIEW_CHARS);
  if (cut == std::string_view::npos) {
    out += *body;
  } else {
    out.append(*body, 0, cut);
    out += "\n... (truncated)";
  }
  out += '\n';
}

}  // namespace

// Units step by 1024: 1023 gives "1023B", 1536 gives "1.5KB" and 1048576 gives "1.0MB". The unit
// is chosen before rounding, so 1048575 prints as "1024.0KB".
std::string format_bytes(double bytes) {
  if (bytes < 1024) return fmt::format("{:.0f}B", bytes);
  if (bytes < 1048576) return fmt::format("{:.1f}KB", bytes / 1024);
  return fmt::format("{:.1f}MB", bytes / 1048576);
}

// As with sizes, the unit is chosen before rounding: 999.6 prints as "1000ms", while 1500 prints
// as "1.50s".
std::string format_duration(double milliseconds) {
  if (milliseconds < 1000) return fmt::format("{:.0f}ms", milliseconds);
  return fmt::format("{:.2f}s", milliseconds / 1000);
}

// Tries the sources in order: an explicit duration, then the timing object, then the difference
// between end and start times. The result is in milliseconds, which is what format_duration
// expects.
std::optional<double> extract_duration_ms(const json& entry) {
  if (!entry.is_object()) return std::nullopt;
  if (const auto duration = jm::number(entry, "duration")) return duration;
  if (const json* timing = jm::member(entry, "timing"); timing && timing->is_object()) {
    // Only the presence of requestTime matters here. A timing object without it ends the search,
    // and startTime and endTime are not tried.
    if (!jm::number(*timing, "requestTime")) return std::nullopt;
    const auto headers_end = jm::number(*timing, "receiveHeadersEnd");
    // Chrome gives this as milliseconds since requestTime, so it already is a duration. Zero or a
    // negative value falls through to the start and end times.
    if (headers_end && *headers_end > 0) return headers_end;
  }
  const auto start = jm::number(entry, "startTime");
  const auto end = jm::number(entry, "endTime");
  if (start && end) return *end - *start;
  return std::nullopt;
}

// Both filters must pass, and an absent filter lets everything through. The URL test is a
// case-sensitive substring search, so an empty filter matches any entry; the type test compares
// whole names and ignores ASCII case.
bool matches_filter(const json& entry, const std::optional<std::string>& url_filter,
                    const std::optional<std::string>& resource_type) {
  if (url_filter) {
    const std::string* url = jm::text(entry, "url");
    if (std::string_view(url ? *url : "").find(*url_filter) == std::string_view::npos) return false;
  }
  if (resource_type) {
    const std::string* type = jm::text(entry, "resourceType");
    if (!equals_ignoring_ascii_case(type ? *type : "", *resource_type)) return false;
  }
  return true;
}

std::string format_network_requests(const std::vector<json>& entries,
                                    const std::optional<std::string>& url_filter,
                                    const std::optional<std::string>& resource_type, std::uint64_t page,
                                    std::uint64_t page_size, std::uint64_t first_index) {
  std::vector<json> kept;
  std::ranges::copy_if(entries, std::back_inserter(kept),
                       [&](const json& entry) { return matches_filter(entry, url_filter, resource_type); });
  // Covers an empty input as well as filters that match nothing, so the paging below has at least
  // one entry to work on.
  if (kept.empty()) return "No matching network requests.";

  const auto window = utils::pagination::page_window(kept.size(), page, page_size);
  std::string out = utils::pagination::to_string(window.info) + "\n\n";
  // The position i counts the kept entries, so the printed numbers follow the filtered list,
  // starting from first_index.
  for (std::size_t i = window.first; i < window.first + window.count; ++i) {
    out += request_line(kept[i], first_index + i);
  }
  return out;
}

std::string format_network_request_detail(const json& entry) {
  std::string out = fmt::format("## {} {}\n\n", method_of(entry), url_of(entry));
  const std::string* status_text = jm::text(entry, "statusText");
  out += fmt::format("**Status:** {}{}\n", status_of(entry),
                     status_text && !status_text->empty() ? " " + *status_text : "");
  // An entry that is not an object still gets the heading and status from the fallbacks: "GET",
  // "?" and "pending".
  if (!entry.is_object()) return out;

  if (const std::string* type = jm::text(entry, "resourceType")) {
    out += fmt::format("**Resource Type:** {}\n", *type);
  }
  if (const std::string* mime = jm::text(entry, "mimeType")) {
    out += fmt::format("**MIME Type:** {}\n", *mime);
  }
  if (const auto size = size_of(entry)) out += fmt::format("**Size:** {}\n", format_bytes(*size));
  if (const auto duration = extract_duration_ms(entry)) {
    out += fmt::format("**Duration:** {}\n", format_duration(*duration));
  }
  append_headers(out, entry, "requestHeaders", "\n### Request Headers\n");
  append_headers(out, entry, "responseHeaders", "\n### Response Headers\n");
  append_timing(out, entry);
  append_body(out, entry);
  return out;
}

}  // namespace browser_tools::formatters::network
