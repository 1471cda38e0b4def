// A directory of our own, removed with its contents when its owner is dropped.
#include "common/temporary_directory.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <fstream>

namespace {

namespace fs = std::filesystem;

TEST(TemporaryDirectoryTest, PrivateUniqueAndRemovedWithItsContents) {
  // Declared outside the block so that the path outlives both owners and can be checked after
  // their destruction.
  fs::path path;
  {
    auto first = common::TemporaryDirectory::create(fs::temp_directory_path(), ".tmp");
    auto second = common::TemporaryDirectory::create(fs::temp_directory_path(), ".tmp");
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->path(), second->path());
    path = first->path();
    const auto name = path.filename().string();
    // Four characters of prefix plus six generated ones.
    EXPECT_EQ(name.size(), 10u);
    EXPECT_TRUE(name.starts_with(".tmp"));
    // The search starts at index 4 because the prefix's dot is outside the permitted alphabet.
    EXPECT_EQ(name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", 4),
              std::string::npos);
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The mask drops the file type bits, leaving permissions for the owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // A nested, non-empty tree makes removal fail unless it is recursive.
    fs::create_directories(path / "a" / "b");
    std::ofstream(path / "a" / "b" / "file") << "x";
  }
  EXPECT_FALSE(fs::exists(path));
}

TEST(TemporaryDirectoryTest, AMissingParentIsItsErrno) {
  const auto created = common::TemporaryDirectory::create("/nonexistent/parent", "x");
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error(), ENOENT);
}

}  // namespace
