#include "tools/search.hpp"

#include <string>

namespace corvane_client::tools::search {

Outcome ripgrep_search(std::string_view) { return std::unexpected(std::string("ripgrep is not built yet")); }
Outcome glob_files(std::string_view) { return std::unexpected(std::string("glob is not built yet")); }

}  // namespace corvane_client::tools::search
