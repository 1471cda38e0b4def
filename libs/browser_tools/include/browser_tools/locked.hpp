#pragma once
// A value reachable only through a guard of its FIFO async mutex: `auto ctx = co_await
// locked.lock();` then `ctx->member`. The lock is released when the guard is dropped, or
// earlier with `unlock()`; waiters get it in the order they asked.

#include <common/async_mutex.hpp>

#include <boost/asio/awaitable.hpp>

#include <utility>

namespace browser_tools {

template <class T>
class Locked {
 public:
  class Guard {
   public:
    T& operator*() const { return *value_; }
    T* operator->() const { return value_; }
    void unlock() { lock_.unlock(); }

   private:
    friend class Locked;
    Guard(common::AsyncMutex::Guard lock, T* value) : lock_(std::move(lock)), value_(value) {}
    common::AsyncMutex::Guard lock_;
    T* value_;
  };

  template <class... Args>
  explicit Locked(Args&&... args) : value_(std::forward<Args>(args)...) {}

  boost::asio::awaitable<Guard> lock() { co_return Guard(co_await mutex_.lock(), &value_); }

 private:
  common::AsyncMutex mutex_;
  T value_;
};

}  // namespace browser_tools
