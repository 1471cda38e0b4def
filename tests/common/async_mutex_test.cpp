#include "common/async_mutex.hpp"

#include <gtest/gtest.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <algorithm>
#include <exception>
#include <optional>
#include <thread>
#include <vector>

namespace {

namespace asio = boost::asio;
using common::AsyncMutex;

struct AsyncMutexTest : testing::Test {
  // Takes the lock, notes the order it got it in, and holds it across a suspension.
  asio::awaitable<void> take_in_turn(int number) {
    auto guard = co_await mutex.lock();
    acquired.push_back(number);
    co_await asio::post(asio::use_awaitable);
  }
  void run_ready() {
    io.restart();
    io.poll();
  }

  asio::io_context io;
  AsyncMutex mutex;
  std::vector<int> acquired;
};

TEST_F(AsyncMutexTest, WaitersAcquireInArrivalOrderAndNobodyOvertakes) {
  auto holder = mutex.try_lock();
  ASSERT_TRUE(holder.owns_lock());
  for (int n = 0; n < 4; ++n) asio::co_spawn(io, take_in_turn(n), asio::detached);
  run_ready();
  EXPECT_TRUE(acquired.empty());

  holder.unlock();
  // The lock now belongs to the oldest waiter even though it has not run yet.
  EXPECT_FALSE(mutex.try_lock().owns_lock());
  run_ready();
  EXPECT_EQ(acquired, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_TRUE(mutex.try_lock().owns_lock());
}

// A waiter cancelled while parked leaves without the lock; one cancelled just after the lock
// was handed to it still gets it: either way exactly one owner, and the next waiter follows.
TEST_F(AsyncMutexTest, CancelledWaiterEitherNeverOwnsOrKeepsTheHandOff) {
  for (bool cancel_after_hand_off : {false, true}) {
    SCOPED_TRACE(cancel_after_hand_off ? "cancel after hand-off" : "cancel while parked");
    acquired.clear();
    auto holder = mutex.try_lock();
    ASSERT_TRUE(holder.owns_lock());

    asio::cancellation_signal signal;
    std::optional<std::exception_ptr> error;
    AsyncMutex::Guard cancelled_guard;
    asio::co_spawn(
        io, mutex.lock(),
        asio::bind_cancellation_slot(signal.slot(), [&](std::exception_ptr e, AsyncMutex::Guard g) {
          error = e;
          cancelled_guard = std::move(g);
        }));
    asio::co_spawn(io, take_in_turn(1), asio::detached);
    run_ready();

    // On the executor, as a cancel from a sibling operation would come, so that it lands
    // between the hand-off and the waiter's resumption.
    asio::post(io, [&] {
      if (cancel_after_hand_off) holder.unlock();
      signal.emit(asio::cancellation_type::terminal);
      if (!cancel_after_hand_off) holder.unlock();
    });
    run_ready();

    ASSERT_TRUE(error.has_value());
    if (cancel_after_hand_off) {
      EXPECT_FALSE(*error);
      EXPECT_TRUE(cancelled_guard.owns_lock());
      EXPECT_TRUE(acquired.empty()) << "the next waiter ran while the lock was owned";
      cancelled_guard.unlock();
      run_ready();
    } else {
      EXPECT_TRUE(*error);
      EXPECT_FALSE(cancelled_guard.owns_lock());
    }
    EXPECT_EQ(acquired, std::vector<int>{1});
    EXPECT_TRUE(mutex.try_lock().owns_lock()) << "the lock was lost";
  }
}

// `a || b` where both locks are handed over before either waiter runs: the losing branch's
// lock is released, not kept by a guard nobody holds.
TEST_F(AsyncMutexTest, LosingBranchOfARaceReleasesItsLock) {
  using namespace asio::experimental::awaitable_operators;
  AsyncMutex other;
  auto first_holder = mutex.try_lock();
  auto second_holder = other.try_lock();
  std::optional<std::size_t> winner;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        auto result = co_await (mutex.lock() || other.lock());
        winner = result.index();
      },
      asio::detached);
  run_ready();

  first_holder.unlock();
  second_holder.unlock();
  run_ready();
  EXPECT_EQ(winner, 0u);
  EXPECT_TRUE(mutex.try_lock().owns_lock());
  EXPECT_TRUE(other.try_lock().owns_lock());
}

TEST(AsyncMutex, ExcludesAcrossThreads) {
  constexpr int TASKS = 200;
  asio::io_context io;
  AsyncMutex mutex;
  int counter = 0;  // guarded by `mutex` only
  int holders = 0;
  int most_holders = 0;
  for (int n = 0; n < TASKS; ++n) {
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
          auto guard = co_await mutex.lock();
          most_holders = std::max(most_holders, ++holders);
          const int seen = counter;
          co_await asio::post(asio::use_awaitable);  // another thread may run meanwhile
          counter = seen + 1;
          --holders;
        },
        asio::detached);
  }
  std::vector<std::jthread> threads;
  for (int t = 0; t < 4; ++t) threads.emplace_back([&] { io.run(); });
  threads.clear();
  EXPECT_EQ(counter, TASKS);
  EXPECT_EQ(most_holders, 1);
}

}  // namespace
