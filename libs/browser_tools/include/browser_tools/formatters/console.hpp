#pragma once
// Texts of the console tools, made from "Runtime.consoleAPICalled" params as Chrome sent
// them. Every member read has a fallback, so any JSON value is accepted.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace browser_tools::formatters::console {

// "[index] [type] text", then the source location and the stack frames, one a line.
std::string format_console_message(const nlohmann::json& message, std::uint64_t index);

// The pagination header, a blank line, then one message per line numbered by its position
// in the whole list plus `first_index` (the index of the first message).
std::string format_console_messages(const std::vector<nlohmann::json>& messages, std::uint64_t page,
                                    std::uint64_t page_size, std::uint64_t first_index = 0);

}  // namespace browser_tools::formatters::console
