#pragma once
// The accessibility tree as an indented outline, one line per shown node, two spaces a level up
// to 1000 levels. Without `verbose`, unnamed structural nodes are left out (their children take
// their depth) and descriptions and properties are not shown.

#include <cdp_client/accessibility.hpp>

#include <cstddef>
#include <optional>
#include <string>

namespace browser_tools::formatters::snapshot {

// The longest outline made, the size of the largest DevTools message the client takes. A real
// page's outline is far shorter than the answer it comes from, whose records hold the same
// texts and much more. A crafted chain of nodes is not: past 1,000 levels each line is 2,000
// spaces of indentation, so two million nodes of a 60 MB answer would give 4 GB of text.
inline constexpr std::size_t MAX_SNAPSHOT_BYTES = std::size_t{256} << 20;

// The whole outline; nothing when it would be longer than `most_bytes`, which is known before
// any of it is written.
std::optional<std::string> format_snapshot(const cdp_client::AccessibilityNode& root, bool verbose,
                                           std::size_t most_bytes = MAX_SNAPSHOT_BYTES);
void format_node(const cdp_client::AccessibilityNode& node, std::string& out, unsigned depth, bool verbose);

}  // namespace browser_tools::formatters::snapshot
