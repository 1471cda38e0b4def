#pragma once
// Starting and ending a performance trace. The data arrives as "Tracing.dataCollected" events
// and ends with "Tracing.tracingComplete"; subscribe before ending the trace.

#include "cdp_client/session.hpp"

#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cdp_client::tracing {

CdpTask<void> start_tracing(CdpSession session, std::optional<std::string> categories,
                            std::optional<double> buffer_usage_reporting_interval);
CdpTask<void> end_tracing(CdpSession session);

// The trace events of "Tracing.dataCollected" messages, taken from each message's text as they
// stand, never parsed here: the messages are held, not copied.
class TraceEventsText {
 public:
  // Adds the events of the message's params "value" array; false, and nothing added, when it
  // has no such array or is not JSON as a whole.
  bool add(const RawMessage& message);
  // Each message's events in order, as the text of a JSON array of its own; a message without
  // any gives none. Valid until take().
  const std::vector<std::string_view>& parts() const { return parts_; }
  // "[" the events of every message, in order "]" as one text; empty when no message had any.
  // Everything held is let go.
  std::string take();

 private:
  std::vector<RawMessage> messages_;  // the texts the parts lie in
  std::deque<std::string> repaired_;  // parts whose lone surrogates were replaced
  std::vector<std::string_view> parts_;
};

}  // namespace cdp_client::tracing
