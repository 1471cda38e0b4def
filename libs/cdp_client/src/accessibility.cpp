#include "cdp_client/accessibility.hpp"

#include "ax_nodes_reader.hpp"
#include "json_read.hpp"
#include "message_text.hpp"

#include "common/record.hpp"

#include <unordered_set>

template <>
struct common::record::Traits<cdp_client::AXValue> {
  static constexpr std::string_view NAME = "AXValue";
  static auto fields() {
    using cdp_client::AXValue;
    return std::tuple{required("type", &AXValue::type), optional("value", &AXValue::value)};
  }
};

template <>
struct common::record::Traits<cdp_client::AXProperty> {
  static constexpr std::string_view NAME = "AXProperty";
  static auto fields() {
    using cdp_client::AXProperty;
    return std::tuple{required("name", &AXProperty::name), required("value", &AXProperty::value)};
  }
};

template <>
struct common::record::Traits<cdp_client::AXNode> {
  static constexpr std::string_view NAME = "AXNode";
  static auto fields() {
    using cdp_client::AXNode;
    return std::tuple{required("nodeId", &AXNode::node_id),
                      required("ignored", &AXNode::ignored),
                      optional("role", &AXNode::role),
                      optional("name", &AXNode::name),
                      optional("description", &AXNode::description),
                      optional("value", &AXNode::value),
                      defaulted("properties", &AXNode::properties, std::vector<cdp_client::AXProperty>{}),
                      defaulted("childIds", &AXNode::child_ids, std::vector<std::string>{}),
                      optional("backendDOMNodeId", &AXNode::backend_dom_node_id),
                      optional("frameId", &AXNode::frame_id)};
  }
};

namespace cdp_client::accessibility {

using nlohmann::json;

CdpResult<std::vector<AXNode>> read_ax_tree(const json& result) {
  auto read = common::record::read<std::vector<AXNode>>(detail::list_member(result, "nodes"));
  if (!read)
    return std::unexpected(
        CdpError::ParseFailed{fmt::format("AX tree parse error: {}", read.error().message)});
  return std::move(*read);
}

CdpResult<std::vector<AXNode>> read_ax_answer(const RawMessage& answer) {
  // Large pages give answers of tens of MB: the nodes are read straight from the text, and
  // only an answer of another shape goes the way of every other command's.
  if (auto nodes = detail::read_ax_nodes(*answer)) return std::move(*nodes);
  const auto message = detail::parse_message(text_of(answer));
  const json* result = detail::member(message, "result");
  return read_ax_tree(result ? *result : json());
}

CdpTask<std::vector<AXNode>> get_full_ax_tree(CdpSession session) {
  auto answer = co_await session.send_command_raw("Accessibility.getFullAXTree", json::object());
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  co_return read_ax_answer(*answer);
}

namespace {

// The text of an AXValue's "value", when it is one.
const std::string* value_text(const AXValue& value) {
  if (!value.value || !value.value->is_string()) return nullptr;
  return value.value->get_ptr<const std::string*>();
}

std::string text_or(const std::optional<AXValue>& value, std::string_view fallback) {
  auto* text = value ? value_text(*value) : nullptr;
  return text ? *text : std::string(fallback);
}

// The node's own fields, without children.
AccessibilityNode shallow_node(const AXNode& node) {
  AccessibilityNode built;
  built.backend_dom_node_id = node.backend_dom_node_id;
  built.role = text_or(node.role, "none");
  built.name = text_or(node.name, "");
  built.value = text_or(node.value, "");
  built.description = text_or(node.description, "");
  for (const auto& property : node.properties)
    if (auto* text = value_text(property.value)) built.properties.emplace_back(property.name, *text);
  return built;
}

// Yields, one at a time, the nodes that become the tree children of `source`: an ignored child
// gives way to its own children. A node the walk took before (built, or passed through as an
// ignored child) is skipped, so each node is used once and the walk stays linear in the size of
// the list, whatever shape its "childIds" give it.
class TreeChildren {
 public:
  TreeChildren(const AXNode& source, const NodeTable& table, std::unordered_set<const AXNode*>& taken)
      : source_(&source), table_(&table), taken_(&taken) {}

  // The next child, or nullptr when there are no more.
  const AXNode* next() {
    for (;;) {
      if (lifted_) {
        if (next_lifted_ < lifted_->child_ids.size()) {
          if (const AXNode* grandchild = take(lifted_->child_ids[next_lifted_++])) return grandchild;
          continue;
        }
        lifted_ = nullptr;
      }
      if (next_ == source_->child_ids.size()) return nullptr;
      const AXNode* child = take(source_->child_ids[next_++]);
      if (!child) continue;
      if (!child->ignored) return child;
      lifted_ = child;
      next_lifted_ = 0;
    }
  }

 private:
  // The node of `id` when it is known and not taken yet; it is taken from now on.
  const AXNode* take(const std::string& id) {
    auto found = table_->find(id);
    if (found == table_->end() || !taken_->insert(found->second).second) return nullptr;
    return found->second;
  }

  const AXNode* source_;
  const NodeTable* table_;
  std::unordered_set<const AXNode*>* taken_;
  std::size_t next_ = 0;
  const AXNode* lifted_ = nullptr;  // the ignored child whose children stand in its place
  std::size_t next_lifted_ = 0;
};

}  // namespace

AccessibilityNode build_node(const AXNode& node, const NodeTable& table) {
  // Depth-first with an explicit stack, so a deep tree cannot exhaust the thread's stack.
  struct Frame {
    AccessibilityNode built;
    TreeChildren children;
  };
  std::vector<Frame> stack;
  std::unordered_set<const AXNode*> taken{&node};
  auto enter = [&](const AXNode& source) {
    stack.push_back({shallow_node(source), TreeChildren(source, table, taken)});
  };

  enter(node);
  for (;;) {
    if (const AXNode* child = stack.back().children.next()) {
      enter(*child);
      continue;
    }
    AccessibilityNode finished = std::move(stack.back().built);
    stack.pop_back();
    if (stack.empty()) return finished;
    stack.back().built.children.push_back(std::move(finished));
  }
}

std::optional<AccessibilityNode> build_accessibility_tree(const std::vector<AXNode>& nodes) {
  if (nodes.empty()) return std::nullopt;
  NodeTable table;
  table.reserve(nodes.size());
  for (const auto& node : nodes) table.insert_or_assign(node.node_id, &node);
  return build_node(nodes.front(), table);
}

}  // namespace cdp_client::accessibility
