#include "parser_pool.hpp"

#include "idle_pool.hpp"

namespace cdp_client::detail {

namespace {

using Parser = std::unique_ptr<simdjson::ondemand::parser>;

IdlePool<Parser>& pool() {
  // Enough for the reader and a caller reading an answer at the same time. Never destroyed:
  // parsers may come back during exit.
  static auto* shared = new IdlePool<Parser>(2);
  return *shared;
}

}  // namespace

BorrowedParser::BorrowedParser() : parser_(pool().take().value_or(nullptr)) {
  if (!parser_) parser_ = std::make_unique<simdjson::ondemand::parser>();
}

BorrowedParser::~BorrowedParser() {
  const std::size_t capacity = parser_->capacity();
  pool().give_back(std::move(parser_), capacity);
}

void drop_idle_parsers() { pool().drop(); }

}  // namespace cdp_client::detail
