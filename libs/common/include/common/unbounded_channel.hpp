#pragma once
// An unbounded multi-producer, single-consumer channel for Asio coroutines. Sending never
// waits. `co_await receiver.receive()` yields the next value, or nothing once the channel is
// closed and drained. The channel closes when a sender calls close() or the last sender is
// destroyed; values already sent are still delivered. When the receiver is destroyed, later
// sends fail (return false). A cancelled receive throws operation_aborted and loses no value.
// Safe to use from several threads.

#include "common/detail/wait_queue.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/cancellation_type.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace common {

template <class T>
class UnboundedReceiver;

namespace detail {

template <class T>
struct ChannelState {
  std::mutex guard;
  std::deque<T> values;
  bool closed = false;  // no more values will come
  bool receiver_gone = false;
  std::size_t senders = 0;
  WaitQueue receivers{guard};

  void close() {
    std::lock_guard lock(guard);
    closed = true;
    receivers.wake_all();
  }
};

}  // namespace detail

template <class T>
class UnboundedSender {
 public:
  UnboundedSender() = default;
  UnboundedSender(const UnboundedSender& other) : state_(other.state_) { attach(); }
  UnboundedSender(UnboundedSender&& other) noexcept = default;
  UnboundedSender& operator=(UnboundedSender other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~UnboundedSender() { detach(); }

  // Queues the value; false when the channel is closed or the receiver is gone.
  bool send(T value) const {
    if (!state_) return false;
    std::lock_guard lock(state_->guard);
    if (state_->closed || state_->receiver_gone) return false;
    state_->values.push_back(std::move(value));
    state_->receivers.wake_one();
    return true;
  }

  void close() const {
    if (state_) state_->close();
  }

  bool is_closed() const {
    if (!state_) return true;
    std::lock_guard lock(state_->guard);
    return state_->closed || state_->receiver_gone;
  }

 private:
  template <class U>
  friend std::pair<UnboundedSender<U>, UnboundedReceiver<U>> make_unbounded_channel();

  explicit UnboundedSender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {
    attach();
  }
  void attach() {
    if (!state_) return;
    std::lock_guard lock(state_->guard);
    ++state_->senders;
  }
  void detach() {
    if (!state_) return;
    std::lock_guard lock(state_->guard);
    if (--state_->senders == 0) {
      state_->closed = true;
      state_->receivers.wake_all();
    }
  }

  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
class UnboundedReceiver {
 public:
  UnboundedReceiver() = default;
  UnboundedReceiver(UnboundedReceiver&&) noexcept = default;
  UnboundedReceiver& operator=(UnboundedReceiver other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~UnboundedReceiver() {
    if (!state_) return;
    std::lock_guard lock(state_->guard);
    state_->receiver_gone = true;
    state_->values.clear();
  }

  // The next value; nothing once the channel is closed and every sent value was received.
  boost::asio::awaitable<std::optional<T>> receive() {
    for (;;) {
      // Even a queued value is taken only after a trip through the executor: a cancel that
      // comes meanwhile (the losing side of `a.receive() || b.receive()`) then leaves the
      // value queued for the next receive instead of handing it to a caller who is gone.
      co_await state_->receivers.async_wait([this] { return !state_->values.empty() || state_->closed; },
                                            boost::asio::use_awaitable);
      auto cancellation = co_await boost::asio::this_coro::cancellation_state;
      if (cancellation.cancelled() != boost::asio::cancellation_type::none)
        throw boost::system::system_error(boost::asio::error::operation_aborted);
      std::lock_guard lock(state_->guard);
      if (!state_->values.empty()) co_return take_front();
      if (state_->closed) co_return std::nullopt;
    }
  }

  // Waits until a value is queued (true) or the channel is closed and drained (false), taking
  // nothing: unlike receive(), it can lose no value when raced against other waits, where the
  // loser's result is dropped even after it completed.
  boost::asio::awaitable<bool> wait_ready() {
    auto ready = [this] { return !state_->values.empty() || state_->closed; };
    co_await state_->receivers.async_wait(ready, boost::asio::use_awaitable);
    std::lock_guard lock(state_->guard);
    co_return !state_->values.empty();
  }

  // Never waits: the next queued value, if any.
  std::optional<T> try_receive() {
    std::lock_guard lock(state_->guard);
    if (state_->values.empty()) return std::nullopt;
    return take_front();
  }

 private:
  template <class U>
  friend std::pair<UnboundedSender<U>, UnboundedReceiver<U>> make_unbounded_channel();

  explicit UnboundedReceiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}

  T take_front() {
    T value = std::move(state_->values.front());
    state_->values.pop_front();
    return value;
  }

  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
std::pair<UnboundedSender<T>, UnboundedReceiver<T>> make_unbounded_channel() {
  auto state = std::make_shared<detail::ChannelState<T>>();
  return {UnboundedSender<T>(state), UnboundedReceiver<T>(state)};
}

}  // namespace common
