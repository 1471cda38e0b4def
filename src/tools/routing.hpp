#pragma once
// Routing of one tool request by name to a browser tool or one of the seven local tools, and the
// capabilities the client registers with.

#include "tools/outcome.hpp"

#include <boost/asio/awaitable.hpp>

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace corvane_client::tools {

inline constexpr std::array<std::string_view, 35> BROWSER_TOOLS = {
    "list_pages", "select_page", "new_page", "navigate_page", "close_page", "wait_for", "click",
    "click_at", "drag", "fill", "fill_form", "hover", "press_key", "type_text", "upload_file",
    "evaluate_script", "take_screenshot", "take_snapshot", "list_console_messages",
    "get_console_message", "lighthouse_audit", "list_network_requests", "get_network_request",
    "emulate", "resize_page", "performance_start_trace", "performance_stop_trace",
    "performance_analyze_insight", "take_memory_snapshot", "install_extension",
    "uninstall_extension", "list_extensions", "reload_extension", "trigger_extension_action",
    "handle_dialog"};

bool is_browser_tool(std::string_view tool_name);

// "core", then "browser" when Chrome was found at start-up.
std::vector<std::string> capabilities();

// Runs the tool named `tool_name`: a browser tool, one of the seven local tools, or neither.
boost::asio::awaitable<Outcome> dispatch(std::string tool_name, std::string parameters_json);

}  // namespace corvane_client::tools
