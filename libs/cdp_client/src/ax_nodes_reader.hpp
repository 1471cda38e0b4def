#pragma once
// Reads the nodes of an "Accessibility.getFullAXTree" answer straight from its text, without
// building JSON values for the whole message first.

#include "cdp_client/accessibility.hpp"

#include <simdjson.h>

#include <optional>
#include <vector>

namespace cdp_client::detail {

// The "result"'s "nodes" as the record reader would read them, for answers of the usual shape.
// Nothing for any other shape or any fault, which the record reader then reads and names.
std::optional<std::vector<AXNode>> read_ax_nodes(const simdjson::padded_string& message);

}  // namespace cdp_client::detail
