#pragma once
// The working directory a test enters, left again when the guard goes, however the test ends.

#include <filesystem>
#include <system_error>

namespace corvane_test {

class ScopedWorkingDirectory {
 public:
  explicit ScopedWorkingDirectory(const std::filesystem::path& directory) {
    std::filesystem::current_path(directory);
  }
  ScopedWorkingDirectory(const ScopedWorkingDirectory&) = delete;
  ScopedWorkingDirectory& operator=(const ScopedWorkingDirectory&) = delete;
  ~ScopedWorkingDirectory() {
    std::error_code ignored;  // the old directory may have gone meanwhile
    std::filesystem::current_path(saved_, ignored);
  }

 private:
  std::filesystem::path saved_ = std::filesystem::current_path();
};

}  // namespace corvane_test
