#pragma once
// Starting and ending a performance trace. The data arrives as "Tracing.dataCollected" events
// and ends with "Tracing.tracingComplete"; subscribe before ending the trace.

#include "cdp_client/session.hpp"

#include <optional>
#include <string>

namespace cdp_client::tracing {

CdpTask<void> start_tracing(CdpSession session, std::optional<std::string> categories,
                            std::optional<double> buffer_usage_reporting_interval);
CdpTask<void> end_tracing(CdpSession session);

}  // namespace cdp_client::tracing
