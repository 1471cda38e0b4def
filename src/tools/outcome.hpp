#pragma once
#include <expected>
#include <string>

namespace corvane_client::tools {

// Every tool yields either its output text or its error text, never both.
using Outcome = std::expected<std::string, std::string>;

}  // namespace corvane_client::tools
