#pragma once
// A mutex for Asio coroutines: `co_await mutex.lock()` parks the coroutine until the lock is
// free and returns a guard that unlocks when it goes out of scope. Waiters are served in the
// order they asked; a waiter whose wait is cancelled leaves the queue and gets
// operation_aborted (thrown by `lock()`), without ever holding the lock. Safe to use from
// several threads.

#include "common/detail/wait_queue.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <mutex>
#include <utility>

namespace common {

class AsyncMutex {
 public:
  class Guard {
   public:
    Guard() = default;
    Guard(Guard&& other) noexcept : mutex_(std::exchange(other.mutex_, nullptr)) {}
    Guard& operator=(Guard&& other) noexcept {
      if (this != &other) {
        unlock();
        mutex_ = std::exchange(other.mutex_, nullptr);
      }
      return *this;
    }
    ~Guard() { unlock(); }

    bool owns_lock() const { return mutex_ != nullptr; }
    void unlock() {
      if (auto* mutex = std::exchange(mutex_, nullptr)) mutex->unlock();
    }

   private:
    friend class AsyncMutex;
    explicit Guard(AsyncMutex* mutex) : mutex_(mutex) {}
    AsyncMutex* mutex_ = nullptr;
  };

  AsyncMutex() = default;
  AsyncMutex(const AsyncMutex&) = delete;
  AsyncMutex& operator=(const AsyncMutex&) = delete;

  // Completion-token form of lock(): completes with void(error_code) once this caller owns
  // the lock; the caller must then call unlock() itself.
  template <class Token>
  auto async_acquire(Token&& token) {
    return waiters_.async_wait([this] { return !std::exchange(locked_, true); }, std::forward<Token>(token));
  }

  boost::asio::awaitable<Guard> lock() {
    if (!try_acquire()) co_await async_acquire(boost::asio::use_awaitable);
    co_return Guard(this);
  }

  // Never waits: a guard that owns the lock, or an empty one when it is taken.
  Guard try_lock() { return try_acquire() ? Guard(this) : Guard(); }

  void unlock() {
    std::lock_guard lock(guard_);
    // Ownership passes straight to the oldest waiter, so nobody can overtake it.
    if (!waiters_.wake_one()) locked_ = false;
  }

 private:
  bool try_acquire() {
    std::lock_guard lock(guard_);
    return !std::exchange(locked_, true);
  }

  std::mutex guard_;
  bool locked_ = false;
  detail::WaitQueue waiters_{guard_};
};

}  // namespace common
