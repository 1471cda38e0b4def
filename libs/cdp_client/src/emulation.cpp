/*
 * Each function packs its arguments into the parameters of one Emulation command and returns the
 * task of the shared send helper, so success carries no data. None of them keeps state here or
 * checks ranges: values go to the browser as given.
 */
#include "cdp_client/emulation.hpp"

#include "send_void.hpp"

namespace cdp_client::emulation {

using nlohmann::json;

CdpTask<void> set_device_metrics_override(CdpSession session, std::uint32_t width, std::uint32_t height,
                                          double device_scale_factor, bool mobile) {
  return detail::send_void(
      std::move(session), "Emulation.setDeviceMetricsOverride",
      {{"deviceScaleFactor", device_scale_factor}, {"height", height}, {"mobile", mobile}, {"width", width}});
}

CdpTask<void> set_cpu_throttling_rate(CdpSession session, double rate) {
  return detail::send_void(std::move(session), "Emulation.setCPUThrottlingRate", {{"rate", rate}});
}

CdpTask<void> set_geolocation_override(CdpSession session, double latitude, double longitude,
                                       std::optional<double> accuracy) {
  // The accuracy member is sent on every call: an absent argument becomes 1.0, while a given 25.0
  // goes through unchanged.
  return detail::send_void(
      std::move(session), "Emulation.setGeolocationOverride",
      {{"accuracy", accuracy.value_or(1.0)}, {"latitude", latitude}, {"longitude", longitude}});
}

CdpTask<void> set_emulated_media(CdpSession session,
                                 std::vector<std::pair<std::string, std::string>> features) {
  // Starts as an explicit array so that an empty feature list is sent as [] and not as null, which
  // a default json value would give.
  json list = json::array();
  for (auto& [name, value] : features)
    list.push_back({{"name", std::move(name)}, {"value", std::move(value)}});
  return detail::send_void(std::move(session), "Emulation.setEmulatedMedia", {{"features", std::move(list)}});
}

}  // namespace cdp_client::emulation
