#pragma once
// One known page: its DevTools handle, the number the server names it by, and its last
// accessibility snapshot with the uid map that input tools resolve against.

#include <cdp_client/page.hpp>
#include <common/child_list.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace browser_tools {

struct TextSnapshotNode {
  std::optional<std::int64_t> backend_node_id;
  std::string uid;  // empty in the tree; the copies in the uid map carry it
  std::string role;
  std::string name;
  std::string value;
  std::string description;
  common::ChildList<TextSnapshotNode> children;
};

struct TextSnapshot {
  TextSnapshotNode root;
  std::string snapshot_id;
  std::unordered_map<std::string, TextSnapshotNode> uid_map;
  bool verbose = false;
};

struct PageState {
  cdp_client::CdpPage page;
  std::uint32_t page_id = 0;
  std::optional<TextSnapshot> snapshot;
};

}  // namespace browser_tools
