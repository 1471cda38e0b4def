#pragma once
// The records of a Chrome performance trace and of its analysis, with their JSON forms.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace trace_engine {

// Every member of these records has an initializer, so a designated initializer may leave any out.

// One trace event. Times are on the trace clock, in microseconds.
struct TraceEvent {
  std::string name{};
  std::string cat{};
  std::string ph{};
  double ts = 0;
  std::optional<double> dur{};
  std::int64_t pid = 0;
  std::int64_t tid = 0;
  nlohmann::json args{};  // kept whole; null when absent

  bool operator==(const TraceEvent&) const = default;
};

struct TraceNetworkRequest {
  std::string url{};
  std::string method{};
  std::optional<std::uint32_t> status_code{};
  double start_time_ms = 0;
  std::optional<double> end_time_ms{};
  std::optional<std::uint64_t> transfer_size{};
  std::optional<std::string> resource_type{};
  bool render_blocking = false;

  bool operator==(const TraceNetworkRequest&) const = default;
};

struct TraceMetrics {
  std::optional<double> lcp_ms{};
  std::optional<double> fcp_ms{};
  std::optional<double> ttfb_ms{};
  std::optional<double> cls{};
  std::optional<double> inp_ms{};
  std::optional<double> tbt_ms{};
  std::uint64_t long_task_count = 0;
  std::vector<TraceNetworkRequest> network_requests{};

  bool operator==(const TraceMetrics&) const = default;
};

enum class InsightSeverity { Info = 0, Warning = 1, Error = 2 };

struct TraceInsight {
  std::string name;
  std::string description;
  std::string details;
  InsightSeverity severity = InsightSeverity::Info;

  bool operator==(const TraceInsight&) const = default;
};

// What the performance tools keep of the latest trace.
struct TraceResult {
  std::uint64_t event_count = 0;
  std::vector<TraceInsight> insights;
  TraceMetrics metrics;
};

// JSON forms (nlohmann conversions: `nlohmann::json j = metrics;`). Every member is
// written; absent values and non-finite floats become null.
void to_json(nlohmann::json& out, InsightSeverity severity);  // "info", "warning", "error"
void to_json(nlohmann::json& out, const TraceNetworkRequest& request);
void to_json(nlohmann::json& out, const TraceMetrics& metrics);
void to_json(nlohmann::json& out, const TraceInsight& insight);
// {"event_count", "insights", "metrics"}
void to_json(nlohmann::json& out, const TraceResult& result);

}  // namespace trace_engine
