#pragma once
// The Lighthouse audit: the external `lighthouse` program run on one URL.

#include <string_view>

namespace browser_tools::dispatcher::lighthouse {

// Audited when the call names no URL and no page is selected.
inline constexpr std::string_view DEFAULT_AUDIT_URL = "http://localhost";

}  // namespace browser_tools::dispatcher::lighthouse
