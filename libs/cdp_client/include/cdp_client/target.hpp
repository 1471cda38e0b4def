#pragma once
// Listing, opening and closing targets.

#include "cdp_client/session.hpp"

#include <optional>
#include <string>
#include <vector>

namespace cdp_client {

// One target as "Target.getTargets" lists it.
struct TargetInfo {
  std::string target_id;                          // "targetId"
  std::string type;                               // "type": "page", "browser_ui", ...
  std::string title;                              // "title"
  std::string url;                                // "url"
  bool attached = false;                          // "attached"
  std::optional<std::string> browser_context_id;  // "browserContextId"
};

namespace target {

CdpTask<std::vector<TargetInfo>> get_targets(BrowserSession browser);
// The new target's id.
CdpTask<std::string> create_target(BrowserSession browser, std::string url, bool background);
CdpTask<void> close_target(BrowserSession browser, std::string target_id);

}  // namespace target
}  // namespace cdp_client
