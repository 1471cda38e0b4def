#pragma once
// Routing of one tool request by name to a browser tool or one of the seven local tools, and the
// capabilities the client registers with.

#include "tools/outcome.hpp"

#include <browser_tools/tool_names.hpp>

#include <boost/asio/awaitable.hpp>

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvane_client::tools {

// The browser tools, as the browser dispatcher's table names them.
inline constexpr const std::span<const std::string_view>& BROWSER_TOOLS = browser_tools::TOOL_NAMES;

bool is_browser_tool(std::string_view tool_name);

// "core", then "browser" when Chrome was found at start-up.
std::vector<std::string> capabilities();

// Runs the tool named `tool_name`: a browser tool, one of the seven local tools, or neither.
boost::asio::awaitable<Outcome> dispatch(std::string tool_name, std::string parameters_json);

}  // namespace corvane_client::tools
