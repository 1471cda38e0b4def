#pragma once
// A handle on one open page and the commands that act on the page as a whole.

#include "cdp_client/session.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace cdp_client {

struct CdpPage {
  // The script's value as JSON (null for undefined); EvaluationFailed when it threw.
  CdpTask<nlohmann::json> evaluate(std::string expression) const;
  // NavigationFailed with Chrome's "errorText"; on success `url` becomes the requested URL.
  CdpTask<void> navigate(std::string url);
  CdpTask<void> reload() const;
  // At either end of the history these do nothing and succeed.
  CdpTask<void> go_back() const;
  CdpTask<void> go_forward() const;
  // Base64 image data as Chrome sent it.
  CdpTask<std::string> capture_screenshot(std::string format, std::optional<std::uint32_t> quality,
                                          std::optional<nlohmann::json> clip,
                                          bool capture_beyond_viewport) const;

  CdpSession session;
  std::string target_id;
  std::string url;
};

}  // namespace cdp_client
