#pragma once
// Unpacked extensions (Chrome must run with extensions enabled).

#include "cdp_client/session.hpp"

#include <string>

namespace cdp_client::extensions {

// The new extension's id; the empty text when Chrome's answer holds none.
CdpTask<std::string> load_unpacked(BrowserSession browser, std::string path);
CdpTask<void> uninstall(BrowserSession browser, std::string id);
CdpTask<void> trigger_action(BrowserSession browser, std::string id, std::string target_id);

}  // namespace cdp_client::extensions
