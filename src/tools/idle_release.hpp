#pragma once
// Memory kept for speed while calls come (DevTools read buffers and parsers sized for the largest
// message read) is given back once no call has run for a short while.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>

namespace corvane_client::tools {

class IdleRelease {
 public:
  // `release` runs on `executor` once `delay` has passed with no call running.
  IdleRelease(boost::asio::any_io_executor executor, std::chrono::steady_clock::duration delay,
              std::function<void()> release);

  // Held for as long as one call runs.
  class Call {
   public:
    explicit Call(IdleRelease& owner);
    ~Call();
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

   private:
    IdleRelease& owner_;
  };

 private:
  void ended();
  void wait_from(std::uint64_t calls_seen);  // with guard_ held

  std::chrono::steady_clock::duration delay_;
  std::function<void()> release_;
  std::mutex guard_;
  boost::asio::steady_timer timer_;
  bool waiting_ = false;
  int running_ = 0;
  std::uint64_t calls_ = 0;  // begun so far: one that began during the wait starts the wait anew
};

// The client's: 5 s after the last call it drops the idle DevTools read buffers and parsers, on the
// blocking pool. Their large blocks have mappings of their own, unmapped when freed.
IdleRelease& idle_release();

}  // namespace corvane_client::tools
