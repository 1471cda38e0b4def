// Waiting on a channel in a race with other waits.

#include "common/unbounded_channel.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_future.hpp>

#include <gtest/gtest.h>

namespace {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;

asio::awaitable<void> done_at_once() { co_return; }

// Two waits that are both ready: one wins and the other is dropped after it completed. A
// dropped wait_ready() took nothing, so each value sent is still there to be taken.
TEST(UnboundedChannelTest, AWaitThatLosesARaceTakesNoValue) {
  asio::io_context io;
  auto [sender, receiver] = common::make_unbounded_channel<int>();
  auto race = [&]() -> asio::awaitable<int> {
    int taken = 0;
    for (int round = 0; round < 100; ++round) {
      sender.send(round);
      auto first_of = done_at_once() || receiver.wait_ready();
      const auto winner = co_await std::move(first_of);
      if (winner.index() == 1) EXPECT_TRUE(std::get<1>(winner));
      if (auto value = receiver.try_receive()) {
        EXPECT_EQ(*value, round);
        ++taken;
      }
    }
    co_return taken;
  };
  auto taken = asio::co_spawn(io, race(), asio::use_future);
  io.run();
  EXPECT_EQ(taken.get(), 100);
}

TEST(UnboundedChannelTest, WaitReadyIsFalseOnceClosedAndDrained) {
  asio::io_context io;
  auto [sender, receiver] = common::make_unbounded_channel<int>();
  sender.send(1);
  sender.close();
  auto waits = [&]() -> asio::awaitable<std::pair<bool, bool>> {
    const bool before = co_await receiver.wait_ready();
    receiver.try_receive();
    const bool after = co_await receiver.wait_ready();
    co_return std::pair{before, after};
  };
  auto result = asio::co_spawn(io, waits(), asio::use_future);
  io.run();
  EXPECT_EQ(result.get(), std::pair(true, false));
}

}  // namespace
