#include "trace_engine/model.hpp"

#include <cmath>

namespace trace_engine {
namespace {

nlohmann::json number_or_null(std::optional<double> value) {
  if (!value || !std::isfinite(*value)) return nullptr;
  return *value;
}

template <class T>
nlohmann::json value_or_null(const std::optional<T>& value) {
  if (!value) return nullptr;
  return *value;
}

}  // namespace

void to_json(nlohmann::json& out, InsightSeverity severity) {
  switch (severity) {
    case InsightSeverity::Info: out = "info"; return;
    case InsightSeverity::Warning: out = "warning"; return;
    case InsightSeverity::Error: out = "error"; return;
  }
  out = nullptr;
}

void to_json(nlohmann::json& out, const TraceNetworkRequest& request) {
  out = nlohmann::json{
      {"end_time_ms", number_or_null(request.end_time_ms)},
      {"method", request.method},
      {"render_blocking", request.render_blocking},
      {"resource_type", value_or_null(request.resource_type)},
      {"start_time_ms", number_or_null(request.start_time_ms)},
      {"status_code", value_or_null(request.status_code)},
      {"transfer_size", value_or_null(request.transfer_size)},
      {"url", request.url},
  };
}

void to_json(nlohmann::json& out, const TraceMetrics& metrics) {
  out = nlohmann::json{
      {"cls", number_or_null(metrics.cls)},         {"fcp_ms", number_or_null(metrics.fcp_ms)},
      {"inp_ms", number_or_null(metrics.inp_ms)},   {"lcp_ms", number_or_null(metrics.lcp_ms)},
      {"long_task_count", metrics.long_task_count}, {"network_requests", metrics.network_requests},
      {"tbt_ms", number_or_null(metrics.tbt_ms)},   {"ttfb_ms", number_or_null(metrics.ttfb_ms)},
  };
}

void to_json(nlohmann::json& out, const TraceInsight& insight) {
  out = nlohmann::json{
      {"description", insight.description},
      {"details", insight.details},
      {"name", insight.name},
      {"severity", insight.severity},
  };
}

void to_json(nlohmann::json& out, const TraceResult& result) {
  out = nlohmann::json{
      {"event_count", result.event_count},
      {"insights", result.insights},
      {"metrics", result.metrics},
  };
}

}  // namespace trace_engine
