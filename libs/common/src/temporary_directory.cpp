#include "common/temporary_directory.hpp"

#include <stdlib.h>

#include <cerrno>
#include <string>

namespace common {

std::expected<TemporaryDirectory, int> TemporaryDirectory::create(const std::filesystem::path& parent,
                                                                  std::string_view prefix) {
  // mkdtemp fills the six X with letters and digits and tries again while the name is taken.
  std::string name = (parent / prefix).string() + "XXXXXX";
  if (::mkdtemp(name.data()) == nullptr) return std::unexpected(errno);
  return TemporaryDirectory(std::move(name));
}

void TemporaryDirectory::remove() {
  std::call_once(removed_, [this] {
    if (path_.empty()) return;  // moved from
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  });
}

}  // namespace common
