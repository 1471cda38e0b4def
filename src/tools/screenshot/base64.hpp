#pragma once
#include <cstdint>
#include <span>
#include <string>

namespace corvane_client::tools::screenshot {

// Standard alphabet with "=" padding, no line breaks.
std::string base64_encode(std::span<const std::uint8_t> bytes);

}  // namespace corvane_client::tools::screenshot
