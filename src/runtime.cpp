#include "runtime.hpp"

#include <algorithm>

namespace corvane_client {

Runtime::Runtime(unsigned workers)
    : context_(static_cast<int>(std::max(1u, workers))), work_(context_.get_executor()) {
  for (unsigned i = 0; i < std::max(1u, workers); ++i) workers_.emplace_back([this] { context_.run(); });
}

Runtime::~Runtime() {
  work_.reset();
  context_.stop();
}

}  // namespace corvane_client
