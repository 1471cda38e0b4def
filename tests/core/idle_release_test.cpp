// The release after the last call: never while a call runs, once per idle spell however the calls
// interleave with the wait.

#include "tools/idle_release.hpp"

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include <optional>
#include <thread>

using namespace corvane_client;
using namespace std::chrono_literals;

TEST(IdleRelease, RunsOnceNoCallRunsAndNeverDuringOne) {
  boost::asio::io_context loop;
  int released = 0;
  tools::IdleRelease idle(loop.get_executor(), 1ms, [&] { ++released; });
  const auto settle = [&] {
    loop.run();
    loop.restart();
  };

  std::optional<tools::IdleRelease::Call> first(std::in_place, idle);
  { const tools::IdleRelease::Call inner(idle); }
  settle();
  EXPECT_EQ(released, 0) << "a call that ends while another runs";

  first.reset();
  std::optional<tools::IdleRelease::Call> second(std::in_place, idle);  // begun during the wait
  settle();
  EXPECT_EQ(released, 0) << "released while a call ran";

  second.reset();
  { const tools::IdleRelease::Call short_one(idle); }  // begun and ended during the wait
  settle();
  EXPECT_EQ(released, 1);

  { const tools::IdleRelease::Call later(idle); }
  settle();
  EXPECT_EQ(released, 2) << "the next idle spell";
}

// The promise is "a whole delay after the last call": a call begun and ended during the wait
// moves the release on. Only its lower bound is checked, which the timer guarantees.
TEST(IdleRelease, ComesAWholeDelayAfterACallBegunDuringTheWait) {
  constexpr auto DELAY = 200ms;
  boost::asio::io_context loop;
  std::optional<std::chrono::steady_clock::time_point> released_at;
  tools::IdleRelease idle(loop.get_executor(), DELAY,
                          [&] { released_at = std::chrono::steady_clock::now(); });

  { const tools::IdleRelease::Call first(idle); }  // the wait begins
  std::this_thread::sleep_for(DELAY / 2);
  { const tools::IdleRelease::Call last(idle); }
  const auto last_ended = std::chrono::steady_clock::now();
  loop.run();
  ASSERT_TRUE(released_at);
  EXPECT_GE(*released_at - last_ended, DELAY);
}
