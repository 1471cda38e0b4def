// Finding a program along PATH the way a shell does.
#include "common/search_path.hpp"

#include "common/temporary_directory.hpp"

#include "scoped_env.hpp"
#include "scoped_working_directory.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>

namespace {

namespace fs = std::filesystem;

// The cases trace how the search moves on. With PATH "other:bin", the entry other/tool is passed
// over because it is a directory, so bin/tool is the answer.
TEST(SearchPathTest, FirstExecutableFileAlongPath) {
  auto dir = common::TemporaryDirectory::create(fs::temp_directory_path(), "search-path-");
  ASSERT_TRUE(dir);
  const auto bin = dir->path() / "bin", other = dir->path() / "other";
  fs::create_directories(bin);
  fs::create_directories(other / "tool");  // a directory is no program
  // A file created through a stream gets no execute bits, so a match by name alone is not enough
  // for "plain".
  std::ofstream(bin / "plain") << "not executable";
  std::ofstream(bin / "tool") << "#!/bin/sh\n";
  fs::permissions(bin / "tool", fs::perms(0755));
  // The empty PATH entries below resolve against this directory, which makes "./tool" the
  // executable in bin.
  const corvane_test::ScopedWorkingDirectory here(bin);
  corvane_test::ScopedEnv env;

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
    env.set("PATH", c.path);
    const auto found = common::find_on_search_path(c.name);
    // Where the default path finds sh depends on the system, so the unset case accepts either
    // usual location instead of one fixed answer.
    if (c.path)
      EXPECT_EQ(found, c.found);
    else
      EXPECT_TRUE(found && (*found == "/bin/sh" || *found == "/usr/bin/sh")) << found.value_or("nothing");
  }
}

}  // namespace
