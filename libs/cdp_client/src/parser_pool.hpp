#pragma once
// simdjson parsers lent out and taken back for reuse. A parser's buffers are sized to the
// largest text it has read, and first writes to fresh memory cost more than reading a large
// message itself: a parser that has read one before reads the next several times faster.

#include <simdjson.h>

#include <memory>

namespace cdp_client::detail {

class BorrowedParser {
 public:
  BorrowedParser();   // an idle parser of the pool, or a new one
  ~BorrowedParser();  // back to the pool, unless the pool is full or the parser too large
  BorrowedParser(const BorrowedParser&) = delete;
  BorrowedParser& operator=(const BorrowedParser&) = delete;

  simdjson::ondemand::parser& operator*() { return *parser_; }
  simdjson::ondemand::parser* operator->() { return parser_.get(); }

 private:
  std::unique_ptr<simdjson::ondemand::parser> parser_;
};

void drop_idle_parsers();

}  // namespace cdp_client::detail
