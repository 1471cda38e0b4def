#pragma once
// What the handlers share: the result shape, element uids, and the selected-page rule.

#include <browser_tools/context.hpp>
#include <browser_tools/page_state.hpp>

#include <cdp_client/accessibility.hpp>
#include <cdp_client/page.hpp>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace browser_tools::dispatcher::helpers {

// The answer of a page-bound tool when no page is selected.
inline constexpr std::string_view NO_PAGE_SELECTED = "No page selected";

// {"text": text}, the result of every tool but a successful screenshot.
nlohmann::json text(std::string text);
nlohmann::json text(const char* text);

using UidMap = std::unordered_map<std::string, TextSnapshotNode>;

// Numbers the tree "e<counter>" in depth-first pre-order, every node included, and files a
// childless copy of each node under its uid.
void assign_uids(const cdp_client::AccessibilityNode& node, UidMap& uid_map, std::uint32_t& counter);
// The tree in stored form, without uids.
TextSnapshotNode to_text_node(const cdp_client::AccessibilityNode& node, const UidMap& uid_map);
// The backend node id of a uid of the selected page's latest snapshot, or why there is none.
std::expected<std::int64_t, std::string> resolve_uid(const BrowserContext& context, std::string_view uid);

// Locks the context just long enough to clone the selected page's handle; nothing when no
// page is selected (answer NO_PAGE_SELECTED then).
boost::asio::awaitable<std::optional<cdp_client::CdpPage>> selected_page_handle(
    Locked<BrowserContext>& context);

}  // namespace browser_tools::dispatcher::helpers
