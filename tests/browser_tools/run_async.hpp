#pragma once
// Runs coroutines on one multi-threaded runtime that lives until the process ends, as the
// client's does: tasks left behind (connection readers, page listeners) stay valid.

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>

#include <gtest/gtest.h>

inline boost::asio::thread_pool& test_runtime() {
  static auto* runtime = new boost::asio::thread_pool(4);  // never destroyed, like the client's
  return *runtime;
}

template <class T>
T run_async(boost::asio::awaitable<T> task) {
  return boost::asio::co_spawn(test_runtime(), std::move(task), boost::asio::use_future).get();
}

// ASSERT_* for coroutine bodies, which must leave with co_return.
#define CO_ASSERT(condition)                       \
  if (!(condition)) {                              \
    ADD_FAILURE() << "failed: " #condition;        \
    co_return;                                     \
  }
