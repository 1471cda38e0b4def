#pragma once
// The names of the browser tools, in the order of the dispatcher's table, for callers that
// route by name without reaching into the dispatcher.

#include <span>
#include <string_view>

namespace browser_tools {

extern const std::span<const std::string_view> TOOL_NAMES;

}  // namespace browser_tools
