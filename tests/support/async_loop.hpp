#pragma once
// Runs the coroutines under test: an io_context on background threads for the lifetime of the
// object, and one such loop for the whole test process.

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <vector>

namespace corvane_test {

class Loop {
 public:
  explicit Loop(int threads = 1);
  ~Loop() { stop(); }
  Loop(const Loop&) = delete;
  Loop& operator=(const Loop&) = delete;

  boost::asio::io_context& context() { return context_; }

  // Runs a coroutine on the loop and waits for its value.
  template <class T>
  T run(boost::asio::awaitable<T> task) {
    return spawn(std::move(task)).get();
  }
  template <class T>
  std::future<T> spawn(boost::asio::awaitable<T> task) {
    return boost::asio::co_spawn(context_, std::move(task), boost::asio::use_future);
  }

  // Ends the threads; what is still queued is dropped. Later calls do nothing.
  void stop();

 private:
  boost::asio::io_context context_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  std::vector<std::thread> threads_;
};

// A loop of four threads that lives until the process ends, as the client's runtime does:
// tasks left behind (connection readers, page listeners) stay valid.
Loop& shared_loop();

template <class T>
T run_async(boost::asio::awaitable<T> task) {
  return shared_loop().run(std::move(task));
}

}  // namespace corvane_test

// ASSERT_* for coroutine bodies, which must leave with co_return.
#define CO_ASSERT(condition)                \
  if (!(condition)) {                       \
    ADD_FAILURE() << "failed: " #condition; \
    co_return;                              \
  }
