#include <browser_tools/formatters/snapshot.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <string_view>
#include <utility>
#include <vector>

namespace browser_tools::formatters::snapshot {

namespace {

// Structural roles that only clutter the outline unless they carry a name.
constexpr std::array<std::string_view, 4> LEFT_OUT_ROLES{"none", "generic", "InlineTextBox", "LineBreak"};

bool left_out(const cdp_client::AccessibilityNode& node, bool verbose) {
  return !verbose && node.name.empty() &&
         std::ranges::find(LEFT_OUT_ROLES, node.role) != LEFT_OUT_ROLES.end();
}

// Levels below this one share its indentation. No page nests that deep, and it keeps the text
// linear in the number of nodes: a crafted chain of n nodes would otherwise need n² spaces.
constexpr unsigned MAX_INDENTED_DEPTH = 1000;

void append_line(const cdp_client::AccessibilityNode& node, std::string& out, unsigned depth, bool verbose) {
  auto line = std::back_inserter(out);
  out.append(2 * static_cast<std::size_t>(std::min(depth, MAX_INDENTED_DEPTH)), ' ');
  fmt::format_to(line, "- {}", node.role);
  if (!node.name.empty()) fmt::format_to(line, " \"{}\"", node.name);
  if (!node.value.empty()) fmt::format_to(line, " value=\"{}\"", node.value);
  if (verbose) {
    if (!node.description.empty()) fmt::format_to(line, " description=\"{}\"", node.description);
    for (const auto& [name, value] : node.properties) fmt::format_to(line, " {}={}", name, value);
  }
  out += '\n';
}

}  // namespace

std::string format_snapshot(const cdp_client::AccessibilityNode& root, bool verbose) {
  std::string out;
  format_node(root, out, 0, verbose);
  return out;
}

void format_node(const cdp_client::AccessibilityNode& node, std::string& out, unsigned depth, bool verbose) {
  // Pre-order with an explicit stack, so a deep tree cannot exhaust the thread's stack.
  std::vector<std::pair<const cdp_client::AccessibilityNode*, unsigned>> pending{{&node, depth}};
  while (!pending.empty()) {
    const auto [next, at] = pending.back();
    pending.pop_back();
    unsigned children_at = at;  // a left-out node's children take its depth
    if (!left_out(*next, verbose)) {
      append_line(*next, out, at, verbose);
      children_at = at + 1;
    }
    for (auto child = next->children.rbegin(); child != next->children.rend(); ++child)
      pending.emplace_back(&*child, children_at);
  }
}

}  // namespace browser_tools::formatters::snapshot
