/*
 * Runs an io_context on background threads, held open by a work guard until stop().
 */
#include "async_loop.hpp"

namespace corvane_test {

Loop::Loop(int threads) : work_(context_.get_executor()) {
  for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { context_.run(); });
}

// Joins the threads, so it must not be called from one of them.
void Loop::stop() {
  work_.reset();
  context_.stop();
  for (auto& thread : threads_) thread.join();
  threads_.clear();
}

Loop& shared_loop() {
  static auto* loop = new Loop(4);  // never destroyed, like the client's runtime
  return *loop;
}

}  // namespace corvane_test
