#include "tools/idle_release.hpp"

#include "tools/blocking_pool.hpp"

#include <cdp_client/connection.hpp>

namespace corvane_client::tools {
namespace asio = boost::asio;

namespace {

constexpr auto IDLE_DELAY = std::chrono::seconds(5);

}  // namespace

IdleRelease::IdleRelease(asio::any_io_executor executor, std::chrono::steady_clock::duration delay,
                         std::function<void()> release)
    : delay_(delay), release_(std::move(release)), timer_(std::move(executor)) {}

IdleRelease::Call::Call(IdleRelease& owner) : owner_(owner) {
  std::lock_guard lock(owner_.guard_);
  ++owner_.running_;
  ++owner_.calls_;
}

IdleRelease::Call::~Call() { owner_.ended(); }

// One wait at a time, so that a busy client only counts its calls.
void IdleRelease::ended() {
  std::lock_guard lock(guard_);
  if (--running_ > 0 || waiting_) return;
  waiting_ = true;
  wait_from(calls_);
}

void IdleRelease::wait_from(std::uint64_t calls_seen) {
  timer_.expires_after(delay_);
  timer_.async_wait([this, calls_seen](boost::system::error_code) {
    {
      std::lock_guard lock(guard_);
      if (running_ == 0 && calls_ != calls_seen) return wait_from(calls_);
      waiting_ = false;
      if (running_ > 0) return;  // the end of the last one waits anew
    }
    release_();
  });
}

IdleRelease& idle_release() {
  // Never destroyed: a timer may still wait when the process ends.
  static auto* client =
      new IdleRelease(blocking_pool_executor(), IDLE_DELAY, [] { cdp_client::drop_idle_buffers(); });
  return *client;
}

}  // namespace corvane_client::tools
