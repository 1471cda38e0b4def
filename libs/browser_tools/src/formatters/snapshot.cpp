#include <browser_tools/formatters/snapshot.hpp>

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>
#include <vector>

namespace browser_tools::formatters::snapshot {

namespace {

using cdp_client::AccessibilityNode;

// Structural roles that only clutter the outline unless they carry a name.
constexpr std::array<std::string_view, 4> LEFT_OUT_ROLES{"none", "generic", "InlineTextBox", "LineBreak"};

bool left_out(const AccessibilityNode& node, bool verbose) {
  return !verbose && node.name.empty() &&
         std::ranges::find(LEFT_OUT_ROLES, node.role) != LEFT_OUT_ROLES.end();
}

// Levels below this one share its indentation. No page nests that deep, and it keeps the text
// linear in the number of nodes: a crafted chain of n nodes would otherwise need n² spaces.
constexpr unsigned MAX_INDENTED_DEPTH = 1000;

// Hands `piece` the pieces of the node's line, in order.
template <class Piece>
void line_pieces(const AccessibilityNode& node, unsigned depth, bool verbose, Piece&& piece) {
  static const std::string indentation(2 * MAX_INDENTED_DEPTH, ' ');
  piece(std::string_view(indentation)
            .substr(0, 2 * static_cast<std::size_t>(std::min(depth, MAX_INDENTED_DEPTH))));
  piece("- ");
  piece(node.role);
  const auto quoted = [&](std::string_view label, const std::string& text) {
    if (text.empty()) return;
    piece(label);
    piece(text);
    piece("\"");
  };
  quoted(" \"", node.name);
  quoted(" value=\"", node.value);
  if (verbose) {
    quoted(" description=\"", node.description);
    for (const auto& [name, value] : node.properties) {
      piece(" ");
      piece(name);
      piece("=");
      piece(value);
    }
  }
  piece("\n");
}

// Calls `line(node, depth)` for each node that has a line, in the outline's order, as long as
// it returns true; false when it stopped the walk.
template <class Line>
bool for_each_line(const AccessibilityNode& node, unsigned depth, bool verbose, Line&& line) {
  // Pre-order with an explicit stack, so a deep tree cannot exhaust the thread's stack.
  std::vector<std::pair<const AccessibilityNode*, unsigned>> pending{{&node, depth}};
  while (!pending.empty()) {
    const auto [next, at] = pending.back();
    pending.pop_back();
    unsigned children_at = at;  // a left-out node's children take its depth
    if (!left_out(*next, verbose)) {
      if (!line(*next, at)) return false;
      children_at = at + 1;
    }
    for (auto child = next->children.rbegin(); child != next->children.rend(); ++child)
      pending.emplace_back(&*child, children_at);
  }
  return true;
}

}  // namespace

std::optional<std::string> format_snapshot(const AccessibilityNode& root, bool verbose,
                                           std::size_t most_bytes) {
  std::size_t size = 0;
  const bool fits = for_each_line(root, 0, verbose, [&](const AccessibilityNode& node, unsigned depth) {
    line_pieces(node, depth, verbose, [&](std::string_view piece) { size += piece.size(); });
    return size <= most_bytes;
  });
  if (!fits) return std::nullopt;
  std::string out;
  out.reserve(size);
  format_node(root, out, 0, verbose);
  return out;
}

void format_node(const AccessibilityNode& node, std::string& out, unsigned depth, bool verbose) {
  for_each_line(node, depth, verbose, [&](const AccessibilityNode& shown, unsigned at) {
    line_pieces(shown, at, verbose, [&](std::string_view piece) { out += piece; });
    return true;
  });
}

}  // namespace browser_tools::formatters::snapshot
