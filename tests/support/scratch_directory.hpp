#pragma once
// A fresh private directory under the system's temporary directory, removed with everything in
// it at the end of the test, and the small file reads and writes tests do in one.

#include "common/temporary_directory.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>

namespace corvane_test {

class ScratchDirectory {
 public:
  explicit ScratchDirectory(std::string_view prefix = "corvane-test-") : directory_(create(prefix)) {}
  // A test may have taken the owner's access away: give it back so that all is removed.
  ~ScratchDirectory() {
    std::error_code ignored;
    std::filesystem::permissions(path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
  }

  const std::filesystem::path& path() const { return directory_.path(); }
  std::string operator/(std::string_view name) const { return (path() / name).string(); }

 private:
  static common::TemporaryDirectory create(std::string_view prefix) {
    auto created = common::TemporaryDirectory::create(std::filesystem::temp_directory_path(), prefix);
    if (!created) throw std::system_error(created.error(), std::generic_category(), "scratch directory");
    return std::move(*created);
  }
  common::TemporaryDirectory directory_;
};

// Writes `text` to `path`, making the folders above it first.
inline void write_file(const std::filesystem::path& path, std::string_view text, bool executable = false) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
  if (executable) ::chmod(path.c_str(), 0755);
}

// The whole file; empty when there is none.
inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace corvane_test
