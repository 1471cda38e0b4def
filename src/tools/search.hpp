#pragma once
#include "tools/outcome.hpp"

#include <stop_token>
#include <string_view>

namespace corvane_client::tools::search {

// "ripgrep": runs `rg` and returns its matches (blocking).
Outcome ripgrep_search(std::string_view parameters_json);
// "glob": lists the paths matching a pattern (blocking); a stop request ends the walk early.
Outcome glob_files(std::string_view parameters_json, std::stop_token stop = {});

}  // namespace corvane_client::tools::search
