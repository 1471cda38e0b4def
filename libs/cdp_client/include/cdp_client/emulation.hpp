#pragma once
// Device, CPU, geolocation and media emulation of one page.

#include "cdp_client/session.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace cdp_client::emulation {

CdpTask<void> set_device_metrics_override(CdpSession session, std::uint32_t width, std::uint32_t height,
                                          double device_scale_factor, bool mobile);
CdpTask<void> set_cpu_throttling_rate(CdpSession session, double rate);
// An absent accuracy is sent as 1.0.
CdpTask<void> set_geolocation_override(CdpSession session, double latitude, double longitude,
                                       std::optional<double> accuracy);
// Media features as (name, value) pairs, e.g. ("prefers-color-scheme", "dark").
CdpTask<void> set_emulated_media(CdpSession session,
                                 std::vector<std::pair<std::string, std::string>> features);

}  // namespace cdp_client::emulation
