#pragma once
// Waits for something that happens on its own schedule. The deadline only guards against a
// hang, so it is generous for a loaded machine; no test measures how long the wait took.

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <concepts>
#include <thread>
#include <type_traits>

namespace corvane_test {

inline constexpr std::chrono::seconds GENEROUS_WAIT{60};
inline constexpr std::chrono::milliseconds POLL_INTERVAL{20};

// Polls `done()` until it holds; false if it still does not after `limit`.
template <class Predicate>
requires std::convertible_to < std::invoke_result_t<Predicate&>,
bool > bool eventually(Predicate done, std::chrono::steady_clock::duration limit = GENEROUS_WAIT) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(POLL_INTERVAL);
  }
}

// The same for a check that is itself a coroutine: it waits on a timer, holding no thread.
template <class Check>
requires std::same_as<std::invoke_result_t<Check&>, boost::asio::awaitable<bool>> boost::asio::awaitable<bool>
eventually(Check done, std::chrono::steady_clock::duration limit = GENEROUS_WAIT) {
  const auto until = std::chrono::steady_clock::now() + limit;
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
  for (;;) {
    if (co_await done()) co_return true;
    if (std::chrono::steady_clock::now() >= until) co_return false;
    timer.expires_after(POLL_INTERVAL);
    co_await timer.async_wait(boost::asio::use_awaitable);
  }
}

}  // namespace corvane_test
