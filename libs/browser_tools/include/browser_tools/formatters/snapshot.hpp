#pragma once
// The accessibility tree as an indented outline, one line per shown node, two spaces a level up
// to 1000 levels. Without `verbose`, unnamed structural nodes are left out (their children take
// their depth) and descriptions and properties are not shown.

#include <cdp_client/accessibility.hpp>

#include <string>

namespace browser_tools::formatters::snapshot {

std::string format_snapshot(const cdp_client::AccessibilityNode& root, bool verbose);
void format_node(const cdp_client::AccessibilityNode& node, std::string& out, unsigned depth, bool verbose);

}  // namespace browser_tools::formatters::snapshot
