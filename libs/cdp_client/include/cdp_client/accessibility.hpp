#pragma once
// Reading a page's full accessibility tree and nesting its flat node list.

#include "cdp_client/session.hpp"

#include "common/child_list.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace cdp_client {

struct AXValue {
  std::string type;                     // "type"
  std::optional<nlohmann::json> value;  // "value"; null reads as absent
};

struct AXProperty {
  std::string name;  // "name"
  AXValue value;     // "value"
};

struct AXNode {
  std::string node_id;                              // "nodeId"
  bool ignored = false;                             // "ignored"
  std::optional<AXValue> role;                      // "role"
  std::optional<AXValue> name;                      // "name"
  std::optional<AXValue> description;               // "description"
  std::optional<AXValue> value;                     // "value"
  std::vector<AXProperty> properties;               // "properties"
  std::vector<std::string> child_ids;               // "childIds"
  std::optional<std::int64_t> backend_dom_node_id;  // "backendDOMNodeId"
  std::optional<std::string> frame_id;              // "frameId"
};

struct AccessibilityNode {
  std::optional<std::int64_t> backend_dom_node_id;
  std::string role;  // "none" when there is none
  std::string name;
  std::string value;
  std::string description;
  std::vector<std::pair<std::string, std::string>> properties;  // the ones with a text value
  common::ChildList<AccessibilityNode> children;
};

namespace accessibility {

// "nodeId" to node; of two nodes with one id the later wins.
using NodeTable = std::unordered_map<std::string, const AXNode*>;

// The nodes in Chrome's order.
CdpTask<std::vector<AXNode>> get_full_ax_tree(CdpSession session);
// The reading step of get_full_ax_tree, from the whole answer message.
CdpResult<std::vector<AXNode>> read_ax_answer(const RawMessage& answer);
// The "nodes" of an "Accessibility.getFullAXTree" result.
CdpResult<std::vector<AXNode>> read_ax_tree(const nlohmann::json& result);

// The tree below the list's first node; nothing for an empty list. Ignored nodes give way to
// their children.
std::optional<AccessibilityNode> build_accessibility_tree(const std::vector<AXNode>& nodes);

// One node with its subtree. Each node of the list is used once: a node listed again, through
// a second parent or a cycle in "childIds", is skipped, so a list that is not a tree cannot
// multiply the nodes.
AccessibilityNode build_node(const AXNode& node, const NodeTable& table);

}  // namespace accessibility
}  // namespace cdp_client
