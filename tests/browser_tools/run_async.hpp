#pragma once
// Runs one coroutine to completion on a private multi-threaded runtime, as the client does.

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>

template <class T>
T run_async(boost::asio::awaitable<T> task) {
  boost::asio::thread_pool pool(4);
  auto result = boost::asio::co_spawn(pool, std::move(task), boost::asio::use_future).get();
  pool.join();
  return result;
}

inline void run_async(boost::asio::awaitable<void> task) {
  boost::asio::thread_pool pool(4);
  boost::asio::co_spawn(pool, std::move(task), boost::asio::use_future).get();
  pool.join();
}
