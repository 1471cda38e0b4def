#include <browser_tools/formatters/snapshot.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <string_view>

namespace browser_tools::formatters::snapshot {

namespace {

// Structural roles that only clutter the outline unless they carry a name.
constexpr std::array<std::string_view, 4> LEFT_OUT_ROLES{"none", "generic", "InlineTextBox",
                                                         "LineBreak"};

bool left_out(const cdp_client::AccessibilityNode& node, bool verbose) {
  return !verbose && node.name.empty() &&
         std::ranges::find(LEFT_OUT_ROLES, node.role) != LEFT_OUT_ROLES.end();
}

}  // namespace

std::string format_snapshot(const cdp_client::AccessibilityNode& root, bool verbose) {
  std::string out;
  format_node(root, out, 0, verbose);
  return out;
}

void format_node(const cdp_client::AccessibilityNode& node, std::string& out, unsigned depth,
                 bool verbose) {
  if (left_out(node, verbose)) {
    for (const auto& child : node.children) format_node(child, out, depth, verbose);
    return;
  }
  auto line = std::back_inserter(out);
  out.append(2 * static_cast<std::size_t>(depth), ' ');
  fmt::format_to(line, "- {}", node.role);
  if (!node.name.empty()) fmt::format_to(line, " \"{}\"", node.name);
  if (!node.value.empty()) fmt::format_to(line, " value=\"{}\"", node.value);
  if (verbose) {
    if (!node.description.empty()) fmt::format_to(line, " description=\"{}\"", node.description);
    for (const auto& [name, value] : node.properties) fmt::format_to(line, " {}={}", name, value);
  }
  out += '\n';
  for (const auto& child : node.children) format_node(child, out, depth + 1, verbose);
}

}  // namespace browser_tools::formatters::snapshot
