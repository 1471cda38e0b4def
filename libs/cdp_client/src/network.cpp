/*
 * Sends the network emulation settings through send_void, so a caller learns only whether the
 * command failed.
 */
#include "cdp_client/network.hpp"

#include "send_void.hpp"

namespace cdp_client::network {

CdpTask<void> emulate_network_conditions(CdpSession session, bool offline, double latency,
                                         double download_throughput, double upload_throughput) {
  // All four settings go out on every call; the session moves into the returned task, which
  // outlives this function.
  return detail::send_void(std::move(session), "Network.emulateNetworkConditions",
                           {{"downloadThroughput", download_throughput},
                            {"latency", latency},
                            {"offline", offline},
                            {"uploadThroughput", upload_throughput}});
}

}  // namespace cdp_client::network
