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

// The trace events of "Tracing.dataCollected" messages, gathered as one JSON array text for the
// trace reader: each message's events are taken from its text as they stand, never parsed here.
class TraceEventsText {
 public:
  // Adds the events of the message's params "value" array; false, and nothing added, when it
  // has no such array or cannot be read.
  bool add(const RawMessage& message);
  // "[" the events of every message, in order "]"; empty when no message had any.
  std::string take();

 private:
  std::string text_;
};

}  // namespace cdp_client::tracing
