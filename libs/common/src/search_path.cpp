/*
 * Finds an executable by name in the colon-separated directories of PATH, returning the first
 * regular file this process may execute. The system's default path is used only when PATH is
 * unset; a PATH set to nothing is one empty entry, which stands for the current directory.
 */
#include "common/search_path.hpp"

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <system_error>

namespace common {
namespace {

std::string default_search_path() {
  // The size from confstr counts the NUL; 0 means it has no value to give.
  std::string path(::confstr(_CS_PATH, nullptr, 0), '\0');
  if (path.empty()) return "/bin:/usr/bin";
  ::confstr(_CS_PATH, path.data(), path.size());
  path.pop_back();  // the terminating NUL
  return path;
}

}  // namespace

std::optional<std::filesystem::path> find_on_search_path(std::string_view name) {
  const char* set = std::getenv("PATH");
  const std::string path = set ? std::string(set) : default_search_path();
  std::string_view dirs = path;
  for (;;) {
    const auto colon = dirs.find(':');
    const auto dir = dirs.substr(0, colon);
    const auto candidate = std::filesystem::path(dir.empty() ? "." : dir) / name;
    std::error_code ec;
    if (std::filesystem::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0)
      return candidate;
    if (colon == std::string_view::npos) return std::nullopt;
    dirs.remove_prefix(colon + 1);
  }
}

}  // namespace common
