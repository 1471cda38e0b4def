#pragma once
// Texts of the network tools, made from the collector's request and response entries.
// Every member read has a fallback, so any JSON value is accepted.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace browser_tools::formatters::network {

// "512B", "1.5KB", "2.0MB".
std::string format_bytes(double bytes);
// "35ms", "1.50s".
std::string format_duration(double milliseconds);
// "duration", else the timing's "receiveHeadersEnd", else "endTime" - "startTime".
std::optional<double> extract_duration_ms(const nlohmann::json& entry);

// The list filter: `url_filter` a case-sensitive substring of "url", `resource_type` equal to
// "resourceType" regardless of ASCII case; an absent filter passes everything.
bool matches_filter(const nlohmann::json& entry, const std::optional<std::string>& url_filter,
                    const std::optional<std::string>& resource_type);

// Entries are numbered by their position in the filtered list plus `first_index` (the index
// of the first entry), so an unfiltered list shows the get tool's indexes.
std::string format_network_requests(const std::vector<nlohmann::json>& entries,
                                    const std::optional<std::string>& url_filter,
                                    const std::optional<std::string>& resource_type, std::uint64_t page,
                                    std::uint64_t page_size, std::uint64_t first_index = 0);

std::string format_network_request_detail(const nlohmann::json& entry);

}  // namespace browser_tools::formatters::network
