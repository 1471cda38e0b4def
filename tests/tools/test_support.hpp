#pragma once
// Real files in a private temporary directory, and the tools' JSON answers taken apart.

#include "scoped_env.hpp"
#include "scoped_working_directory.hpp"
#include "scratch_directory.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

namespace corvane_client::tools::testing {

namespace fs = std::filesystem;

using corvane_test::read_file;
using corvane_test::ScopedEnv;
using corvane_test::ScopedWorkingDirectory;
using corvane_test::ScratchDirectory;
using corvane_test::write_file;

// Directories "0" to "levels" below `root`, each but the last holding two links, "a" and "b",
// to the next: a symbolic-link DAG with 2^levels routes from "0" to the last.
inline void lay_link_stack(const fs::path& root, int levels) {
  for (int i = 0; i <= levels; ++i) fs::create_directories(root / std::to_string(i));
  for (int i = 0; i < levels; ++i)
    for (const char* link : {"a", "b"})
      fs::create_directory_symlink("../" + std::to_string(i + 1), root / std::to_string(i) / link);
}

// Runs `body` in a forked child, where process-wide changes (limits, user id, mounts) stay;
// the child's gtest expectations are reported through its exit status.
inline void in_child_process(const std::function<void()>& body) {
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    try {
      body();
    } catch (const std::exception& e) { ADD_FAILURE() << "exception in the child process: " << e.what(); }
    ::_exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child process reported failures";
}

inline nlohmann::json parse(const std::string& text) { return nlohmann::json::parse(text); }

}  // namespace corvane_client::tools::testing
