#pragma once
// Network condition emulation of one page.

#include "cdp_client/session.hpp"

namespace cdp_client::network {

CdpTask<void> emulate_network_conditions(CdpSession session, bool offline, double latency,
                                         double download_throughput, double upload_throughput);

}  // namespace cdp_client::network
