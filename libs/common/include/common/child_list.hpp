#pragma once
// The children of a tree node that owns its subtree by value. A node's implicit destructor
// would destroy the children, which destroy theirs, one stack frame per level: a tree read
// from a peer may be deep enough to overflow the stack. This list tears its subtree down with a
// work list of its own instead. `Node` keeps its children in a member `children` of this type.
// Copying still recurses: such trees are built and moved, never copied.

#include <utility>
#include <vector>

namespace common {

template <class Node>
class ChildList : public std::vector<Node> {
 public:
  ChildList() = default;
  // Implicit, so a plain vector of nodes is assigned as before.
  ChildList(std::vector<Node> nodes) : std::vector<Node>(std::move(nodes)) {}
  ChildList(const ChildList&) = default;
  ChildList(ChildList&&) noexcept = default;
  ChildList& operator=(const ChildList&) = default;
  ChildList& operator=(ChildList&&) noexcept = default;

  ~ChildList() {
    if (this->empty()) return;
    // Every node's children are moved out before the node dies, so no destructor nests.
    std::vector<std::vector<Node>> pending;
    pending.push_back(std::move(static_cast<std::vector<Node>&>(*this)));
    while (!pending.empty()) {
      std::vector<Node> nodes = std::move(pending.back());
      pending.pop_back();
      for (Node& node : nodes)
        if (!node.children.empty()) pending.push_back(std::move(node.children));
    }
  }
};

}  // namespace common
