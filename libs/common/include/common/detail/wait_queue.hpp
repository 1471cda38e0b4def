#pragma once
// A first-in first-out queue of parked asynchronous operations, the building block of
// AsyncMutex and UnboundedChannel. The owner guards its own state and this queue with one
// std::mutex; every member below except async_wait expects that mutex to be held.
//
// A parked operation completes on its handler's associated executor, never inline. When its
// cancellation slot fires it leaves the queue and completes with operation_aborted; a signal
// that comes after the wake finds nothing to do.

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/system/error_code.hpp>

#include <list>
#include <memory>
#include <mutex>
#include <utility>

namespace common::detail {

class WaitQueue {
 public:
  explicit WaitQueue(std::mutex& guard) : guard_(guard) {}
  WaitQueue(const WaitQueue&) = delete;
  WaitQueue& operator=(const WaitQueue&) = delete;

  // Completes at once when `ready()` (called with the guard held) returns true, else parks the
  // operation until a wake. Signature void(error_code).
  template <class Ready, class Token>
  auto async_wait(Ready ready, Token&& token) {
    return boost::asio::async_initiate<Token, void(boost::system::error_code)>(
        [this](auto handler, Ready is_ready) {
          // The slot can only be read here, before the handler moves.
          auto slot = boost::asio::get_associated_cancellation_slot(handler);
          auto waiter = std::make_shared<WaiterFor<decltype(handler)>>(std::move(handler));
          std::unique_lock lock(guard_);
          if (is_ready()) {
            lock.unlock();
            waiter->finish({});
            return;
          }
          waiters_.push_back(waiter);
          waiter->position = std::prev(waiters_.end());
          waiter->queued = true;
          if (slot.is_connected())
            slot.assign([this, weak = std::weak_ptr<Waiter>(waiter)](boost::asio::cancellation_type) {
              if (auto parked = weak.lock()) cancel(*parked);
            });
        },
        token, std::move(ready));
  }

  bool empty() const { return waiters_.empty(); }

  // Wakes the oldest parked operation; false when none is parked.
  bool wake_one(boost::system::error_code ec = {}) {
    if (waiters_.empty()) return false;
    take(waiters_.begin())->finish(ec);
    return true;
  }

  void wake_all(boost::system::error_code ec = {}) {
    while (wake_one(ec)) {}
  }

 private:
  struct Waiter {
    virtual ~Waiter() = default;
    // Posts the completion to the handler's executor.
    virtual void finish(boost::system::error_code ec) = 0;
    std::list<std::shared_ptr<Waiter>>::iterator position;
    bool queued = false;
  };

  std::shared_ptr<Waiter> take(std::list<std::shared_ptr<Waiter>>::iterator position) {
    auto waiter = std::move(*position);
    waiters_.erase(position);
    waiter->queued = false;
    return waiter;
  }

  // Runs when a parked operation's cancellation slot fires, possibly after it was woken.
  void cancel(Waiter& waiter) {
    std::unique_lock lock(guard_);
    if (!waiter.queued) return;  // already woken; its completion is on its way
    auto owned = take(waiter.position);
    lock.unlock();
    owned->finish(boost::asio::error::operation_aborted);
  }

  template <class Handler>
  struct WaiterFor final : Waiter {
    explicit WaiterFor(Handler h)
        : handler(std::move(h)),
          work(boost::asio::prefer(boost::asio::get_associated_executor(handler),
                                   boost::asio::execution::outstanding_work.tracked)) {}

    void finish(boost::system::error_code ec) override {
      boost::asio::post(work, [handler = std::move(handler), ec]() mutable { std::move(handler)(ec); });
    }

    Handler handler;
    std::decay_t<decltype(boost::asio::prefer(std::declval<boost::asio::associated_executor_t<Handler>>(),
                                              boost::asio::execution::outstanding_work.tracked))>
        work;
  };

  std::mutex& guard_;
  std::list<std::shared_ptr<Waiter>> waiters_;
};

}  // namespace common::detail
