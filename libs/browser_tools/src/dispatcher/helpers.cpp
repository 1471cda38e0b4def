/*
 * Gives the tool handlers their common ground: text answers, element identifiers for accessibility
 * snapshots, and access to the selected page. assign_uids numbers a tree into a map, and
 * resolve_uid later looks a uid up in the map kept with the page's snapshot to reach the DOM node.
 * A uid therefore means something only against the latest snapshot of the selected page.
 */
#include <browser_tools/dispatcher/helpers.hpp>

#include <fmt/format.h>

#include <utility>
#include <vector>

namespace browser_tools::dispatcher::helpers {

nlohmann::json text(std::string text) { return {{"text", std::move(text)}}; }
nlohmann::json text(const char* text) { return {{"text", text}}; }

namespace {

// Leaves the child list empty, so map entries stay flat and to_text_node can attach children
// itself.
TextSnapshotNode childless(const cdp_client::AccessibilityNode& node, std::string uid) {
  return {node.backend_dom_node_id, std::move(uid), node.role, node.name, node.value, node.description, {}};
}

}  // namespace

// Both walks use an explicit stack, so a deep tree cannot exhaust the thread's stack.

void assign_uids(const cdp_client::AccessibilityNode& node, UidMap& uid_map, std::uint32_t& counter) {
  std::vector<const cdp_client::AccessibilityNode*> pending{&node};
  while (!pending.empty()) {
    const auto* next = pending.back();
    pending.pop_back();
    // Numbers run parent first, then each child's whole subtree. From counter 0, a root with
    // children A and C, where A holds B, gives root e0, A e1, B e2, C e3. The caller's counter
    // moves on, so another tree can continue the numbering.
    std::string uid = fmt::format("e{}", counter++);
    uid_map.insert_or_assign(uid, childless(*next, uid));
    // The stack hands back the last item first, so children go on in reverse to come off in
    // document order.
    for (auto child = next->children.rbegin(); child != next->children.rend(); ++child)
      pending.push_back(&*child);
  }
}

TextSnapshotNode to_text_node(const cdp_client::AccessibilityNode& node, const UidMap& uid_map) {
  TextSnapshotNode root = childless(node, {});
  // Each copy's children are all added at once, so the addresses kept here stay valid.
  std::vector<std::pair<const cdp_client::AccessibilityNode*, TextSnapshotNode*>> pending{{&node, &root}};
  while (!pending.empty()) {
    const auto [from, to] = pending.back();
    pending.pop_back();
    // Room for all children is made first, as a reallocation during the loop would leave stored
    // pointers dangling.
    to->children.reserve(from->children.size());
    for (const auto& child : from->children) {
      to->children.push_back(childless(child, {}));
      pending.emplace_back(&child, &to->children.back());
    }
  }
  return root;
}

std::expected<std::int64_t, std::string> resolve_uid(const BrowserContext& context, std::string_view uid) {
  const PageState* page = context.selected_page();
  if (!page) return std::unexpected(std::string(NO_PAGE_SELECTED));
  if (!page->snapshot) return std::unexpected("No snapshot taken yet. Call take_snapshot first.");
  const auto node = page->snapshot->uid_map.find(std::string(uid));
  if (node == page->snapshot->uid_map.end())
    return std::unexpected(fmt::format("Element with UID '{}' not found in snapshot", uid));
  // An accessibility node need not have a DOM node behind it; such a uid is known but cannot be
  // acted on.
  if (!node->second.backend_node_id)
    return std::unexpected(fmt::format("Element '{}' has no backendNodeId", uid));
  return *node->second.backend_node_id;
}

boost::asio::awaitable<std::optional<cdp_client::CdpPage>> selected_page_handle(
    Locked<BrowserContext>& context) {
  auto ctx = co_await context.lock();
  const PageState* page = ctx->selected_page();
  if (!page) co_return std::nullopt;
  // Returns a copy, so the caller can use the handle after the lock ends with this coroutine.
  co_return page->page;
}

}  // namespace browser_tools::dispatcher::helpers
