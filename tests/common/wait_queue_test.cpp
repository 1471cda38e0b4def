#include "common/detail/wait_queue.hpp"

#include <gtest/gtest.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/io_context.hpp>

#include <mutex>
#include <utility>
#include <vector>

namespace {

namespace asio = boost::asio;
using boost::system::error_code;

// A queue driven by hand: each parked wait records (its number, its outcome) when it completes.
struct WaitQueueTest : testing::Test {
  auto record(int number) {
    return asio::bind_executor(io, [this, number](error_code ec) { completed.emplace_back(number, ec); });
  }

  void park(int number, bool ready = false) {
    queue.async_wait([ready] { return ready; }, record(number));
  }
  void park_cancellable(int number, asio::cancellation_signal& signal) {
    queue.async_wait([] { return false; }, asio::bind_cancellation_slot(signal.slot(), record(number)));
  }
  bool wake_one() {
    std::lock_guard lock(guard);
    return queue.wake_one();
  }
  // Runs whatever is ready; an io_context that ran out of work stops and needs the restart.
  void run_ready() {
    io.restart();
    io.poll();
  }
  bool empty() {
    std::lock_guard lock(guard);
    return queue.empty();
  }

  asio::io_context io;
  std::mutex guard;
  common::detail::WaitQueue queue{guard};
  std::vector<std::pair<int, error_code>> completed;
};

const error_code OK{};
const error_code ABORTED = asio::error::operation_aborted;

TEST_F(WaitQueueTest, WakesInArrivalOrderNeverInline) {
  for (int n = 0; n < 3; ++n) park(n);
  run_ready();
  EXPECT_TRUE(completed.empty());

  ASSERT_TRUE(wake_one());
  EXPECT_TRUE(completed.empty()) << "a wake completes on the executor, not inside wake_one";
  ASSERT_TRUE(wake_one());
  ASSERT_TRUE(wake_one());
  EXPECT_FALSE(wake_one());
  run_ready();
  EXPECT_EQ(completed, (std::vector<std::pair<int, error_code>>{{0, OK}, {1, OK}, {2, OK}}));
}

TEST_F(WaitQueueTest, ReadyWaitCompletesWithoutParking) {
  park(0, /*ready=*/true);
  EXPECT_TRUE(empty());
  EXPECT_TRUE(completed.empty());
  run_ready();
  EXPECT_EQ(completed, (std::vector<std::pair<int, error_code>>{{0, OK}}));
}

TEST_F(WaitQueueTest, CancelBeforeWakeLeavesTheQueue) {
  asio::cancellation_signal signal;
  park_cancellable(0, signal);
  park(1);
  signal.emit(asio::cancellation_type::terminal);
  run_ready();
  EXPECT_EQ(completed, (std::vector<std::pair<int, error_code>>{{0, ABORTED}}));

  // The next wake goes to the one still waiting, not to the cancelled one.
  ASSERT_TRUE(wake_one());
  EXPECT_FALSE(wake_one());
  run_ready();
  EXPECT_EQ(completed, (std::vector<std::pair<int, error_code>>{{0, ABORTED}, {1, OK}}));
}

TEST_F(WaitQueueTest, CancelAfterWakeFindsNothingToDo) {
  asio::cancellation_signal signal;
  park_cancellable(0, signal);
  park(1);
  ASSERT_TRUE(wake_one());
  signal.emit(asio::cancellation_type::terminal);
  run_ready();
  // The wake stands (the owner may have handed something over with it), exactly once, and the
  // other waiter is untouched.
  EXPECT_EQ(completed, (std::vector<std::pair<int, error_code>>{{0, OK}}));
  EXPECT_FALSE(empty());
}

}  // namespace
