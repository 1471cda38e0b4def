#include "cdp_client/tracing.hpp"

#include "send_void.hpp"

namespace cdp_client::tracing {

using nlohmann::json;

CdpTask<void> start_tracing(CdpSession session, std::optional<std::string> categories,
                            std::optional<double> buffer_usage_reporting_interval) {
  json params = json::object();
  if (categories) params["categories"] = std::move(*categories);
  if (buffer_usage_reporting_interval)
    params["bufferUsageReportingInterval"] = *buffer_usage_reporting_interval;
  return detail::send_void(std::move(session), "Tracing.start", std::move(params));
}

CdpTask<void> end_tracing(CdpSession session) {
  return detail::send_void(std::move(session), "Tracing.end", json::object());
}

}  // namespace cdp_client::tracing
