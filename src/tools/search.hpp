#pragma once
#include "tools/outcome.hpp"

#include <string_view>

namespace corvane_client::tools::search {

// "ripgrep": runs `rg` and returns its matches (blocking).
Outcome ripgrep_search(std::string_view parameters_json);
// "glob": lists the paths matching a pattern (blocking).
Outcome glob_files(std::string_view parameters_json);

}  // namespace corvane_client::tools::search
