#pragma once
// A directory of our own that is removed, with everything in it, when its owner is dropped.

#include <expected>
#include <filesystem>
#include <mutex>
#include <string_view>
#include <utility>

namespace common {

class TemporaryDirectory {
 public:
  // A new directory in `parent`, open to us alone, named `prefix` and six random letters or
  // digits; a name already taken is never reused. Failure: the errno.
  static std::expected<TemporaryDirectory, int> create(const std::filesystem::path& parent,
                                                       std::string_view prefix);

  TemporaryDirectory(TemporaryDirectory&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  TemporaryDirectory& operator=(TemporaryDirectory&&) = delete;
  ~TemporaryDirectory() { remove(); }

  const std::filesystem::path& path() const { return path_; }
  // Removes it now; later calls, from any thread, and the destructor do nothing.
  void remove();

 private:
  explicit TemporaryDirectory(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
  std::once_flag removed_;
};

}  // namespace common
