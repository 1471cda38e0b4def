/*
 * Checks that an errno value becomes the system's description followed by its number, even when
 * the number is unknown.
 */
#include "common/system_error.hpp"

#include <gtest/gtest.h>

#include <cerrno>

TEST(SystemErrorText, DescriptionThenNumber) {
  EXPECT_EQ(common::system_error_text(ENOENT), "No such file or directory (os error 2)");
  EXPECT_EQ(common::system_error_text(EACCES), "Permission denied (os error 13)");
  EXPECT_EQ(common::system_error_text(99999), "Unknown error 99999 (os error 99999)");
}
