/*
 * Declares file operations sharing one signature; callers must keep the viewed parameters alive
 * during each call.
 */
#pragma once
#include "tools/outcome.hpp"

#include <string_view>

namespace corvane_client::tools::file_ops {

Outcome file_read(std::string_view parameters_json);
Outcome file_write(std::string_view parameters_json);
Outcome file_edit(std::string_view parameters_json);

}  // namespace corvane_client::tools::file_ops
