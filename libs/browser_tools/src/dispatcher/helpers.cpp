#include <browser_tools/dispatcher/helpers.hpp>

#include <fmt/format.h>

#include <utility>

namespace browser_tools::dispatcher::helpers {

nlohmann::json text(std::string text) { return {{"text", std::move(text)}}; }
nlohmann::json text(const char* text) { return {{"text", text}}; }

namespace {

TextSnapshotNode childless(const cdp_client::AccessibilityNode& node, std::string uid) {
  return {node.backend_dom_node_id, std::move(uid), node.role, node.name, node.value,
          node.description, {}};
}

}  // namespace

void assign_uids(const cdp_client::AccessibilityNode& node, UidMap& uid_map,
                 std::uint32_t& counter) {
  std::string uid = fmt::format("e{}", counter++);
  uid_map.insert_or_assign(uid, childless(node, uid));
  for (const auto& child : node.children) assign_uids(child, uid_map, counter);
}

TextSnapshotNode to_text_node(const cdp_client::AccessibilityNode& node, const UidMap& uid_map) {
  TextSnapshotNode text_node = childless(node, {});
  for (const auto& child : node.children) text_node.children.push_back(to_text_node(child, uid_map));
  return text_node;
}

std::expected<std::int64_t, std::string> resolve_uid(const BrowserContext& context,
                                                     std::string_view uid) {
  const PageState* page = context.selected_page();
  if (!page) return std::unexpected(std::string(NO_PAGE_SELECTED));
  if (!page->snapshot) return std::unexpected("No snapshot taken yet. Call take_snapshot first.");
  const auto node = page->snapshot->uid_map.find(std::string(uid));
  if (node == page->snapshot->uid_map.end())
    return std::unexpected(fmt::format("Element with UID '{}' not found in snapshot", uid));
  if (!node->second.backend_node_id)
    return std::unexpected(fmt::format("Element '{}' has no backendNodeId", uid));
  return *node->second.backend_node_id;
}

boost::asio::awaitable<std::optional<cdp_client::CdpPage>> selected_page_handle(
    Locked<BrowserContext>& context) {
  auto ctx = co_await context.lock();
  const PageState* page = ctx->selected_page();
  if (!page) co_return std::nullopt;
  co_return page->page;
}

}  // namespace browser_tools::dispatcher::helpers
