#include "tools/file_ops.hpp"

#include <string>

namespace corvane_client::tools::file_ops {

Outcome file_read(std::string_view) { return std::unexpected(std::string("file_read is not built yet")); }
Outcome file_write(std::string_view) { return std::unexpected(std::string("file_write is not built yet")); }
Outcome file_edit(std::string_view) { return std::unexpected(std::string("file_edit is not built yet")); }

}  // namespace corvane_client::tools::file_ops
