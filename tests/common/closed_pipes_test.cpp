// A write to a pipe whose reader has gone fails with EPIPE; the process goes on.
#include "common/closed_pipes.hpp"

#include "common/unique_fd.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>

TEST(ClosedPipes, AWriteWithNoReaderFailsWithEpipeAndTheProcessGoesOn) {
  common::closed_pipes::fail_writes_with_epipe();
  auto pipe = common::make_pipe();
  ASSERT_TRUE(pipe);
  pipe->read.reset();
  EXPECT_EQ(::write(pipe->write.get(), "x", 1), -1);
  EXPECT_EQ(errno, EPIPE);
}
