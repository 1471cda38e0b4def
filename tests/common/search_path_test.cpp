// Finding a program along PATH the way a shell does.
#include "common/search_path.hpp"

#include "common/temporary_directory.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>

namespace {

namespace fs = std::filesystem;

class SearchPathTest : public ::testing::Test {
 protected:
  void TearDown() override {
    saved_ ? ::setenv("PATH", saved_->c_str(), 1) : ::unsetenv("PATH");
    fs::current_path(cwd_);
  }
  std::optional<std::string> saved_ =
      std::getenv("PATH") ? std::optional<std::string>(std::getenv("PATH")) : std::nullopt;
  fs::path cwd_ = fs::current_path();
};

TEST_F(SearchPathTest, FirstExecutableFileAlongPath) {
  auto dir = common::TemporaryDirectory::create(fs::temp_directory_path(), "search-path-");
  ASSERT_TRUE(dir);
  const auto bin = dir->path() / "bin", other = dir->path() / "other";
  fs::create_directories(bin);
  fs::create_directories(other / "tool");  // a directory is no program
  std::ofstream(bin / "plain") << "not executable";
  std::ofstream(bin / "tool") << "#!/bin/sh\n";
  fs::permissions(bin / "tool", fs::perms(0755));
  fs::current_path(bin);

  const struct {
    std::optional<std::string> path;
    std::string name;
    std::optional<fs::path> found;
  } cases[] = {
      {other.string() + ":" + bin.string(), "tool", bin / "tool"},
      {bin.string(), "plain", std::nullopt},
      {other.string(), "tool", std::nullopt},
      {other.string() + "::", "tool", "./tool"},  // an empty entry is the working directory
      {std::nullopt, "sh", std::nullopt},         // unset: the system's default path
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.value_or("(unset)") + " " + c.name);
    c.path ? ::setenv("PATH", c.path->c_str(), 1) : ::unsetenv("PATH");
    const auto found = common::find_on_search_path(c.name);
    if (c.path)
      EXPECT_EQ(found, c.found);
    else
      EXPECT_TRUE(found && (*found == "/bin/sh" || *found == "/usr/bin/sh")) << found.value_or("nothing");
  }
}

}  // namespace
