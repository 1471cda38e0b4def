#pragma once
// Buffers sized by the largest message they have held, kept between messages for reuse: first
// writes to fresh memory cost more than reading a large message itself. The program drops what
// is kept once it goes idle (drop_idle_buffers).

#include <cstddef>
#include <mutex>
#include <optional>
#include <vector>

namespace cdp_client::detail {

// A buffer that has held a larger message gives its memory back at once: such messages are rare.
constexpr std::size_t MAX_KEPT_CAPACITY = 64u << 20;

template <class T>
class IdlePool {
 public:
  explicit IdlePool(std::size_t max_idle) : max_idle_(max_idle) {}

  std::optional<T> take() {
    std::lock_guard lock(guard_);
    if (idle_.empty()) return std::nullopt;
    std::optional<T> item(std::move(idle_.back()));
    idle_.pop_back();
    return item;
  }

  // Kept unless the pool is full or the item has grown past MAX_KEPT_CAPACITY.
  void give_back(T item, std::size_t capacity) {
    if (capacity > MAX_KEPT_CAPACITY) return;
    std::lock_guard lock(guard_);
    if (idle_.size() < max_idle_) idle_.push_back(std::move(item));
  }

  void drop() {
    std::vector<T> dropped;  // freed after the lock is let go
    std::lock_guard lock(guard_);
    dropped.swap(idle_);
  }

 private:
  std::mutex guard_;
  const std::size_t max_idle_;
  std::vector<T> idle_;
};

}  // namespace cdp_client::detail
