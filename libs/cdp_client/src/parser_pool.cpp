#include "parser_pool.hpp"

#include "cdp_client/connection.hpp"

#include <mutex>
#include <vector>

namespace cdp_client::detail {

namespace {

// Enough for the reader and a caller reading an answer at the same time.
constexpr std::size_t MAX_IDLE_PARSERS = 2;
// A parser that has read a larger text gives its memory back instead: such messages are rare.
constexpr std::size_t MAX_KEPT_CAPACITY = 64u << 20;

struct Pool {
  std::mutex guard;
  std::vector<std::unique_ptr<simdjson::ondemand::parser>> idle;
};

Pool& pool() {
  static auto* shared = new Pool;  // never destroyed: parsers may come back during exit
  return *shared;
}

}  // namespace

BorrowedParser::BorrowedParser() {
  {
    std::lock_guard lock(pool().guard);
    if (!pool().idle.empty()) {
      parser_ = std::move(pool().idle.back());
      pool().idle.pop_back();
      return;
    }
  }
  parser_ = std::make_unique<simdjson::ondemand::parser>();
}

BorrowedParser::~BorrowedParser() {
  if (parser_->capacity() > MAX_KEPT_CAPACITY) return;
  std::lock_guard lock(pool().guard);
  if (pool().idle.size() < MAX_IDLE_PARSERS) pool().idle.push_back(std::move(parser_));
}

}  // namespace cdp_client::detail

namespace cdp_client {

void drop_idle_parsers() {
  std::vector<std::unique_ptr<simdjson::ondemand::parser>> dropped;
  {
    std::lock_guard lock(detail::pool().guard);
    dropped.swap(detail::pool().idle);
  }
}

}  // namespace cdp_client
