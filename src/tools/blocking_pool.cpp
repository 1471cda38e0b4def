#include "tools/blocking_pool.hpp"

#include <boost/asio/async_result.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <malloc.h>
#include <thread>

namespace corvane_client::tools {
namespace asio = boost::asio;

namespace {

asio::thread_pool& blocking_pool() {
  static asio::thread_pool pool(std::max(4u, std::thread::hardware_concurrency()));
  return pool;
}

}  // namespace

asio::awaitable<Outcome> run_blocking(std::function<Outcome()> tool) {
  return asio::async_initiate<const asio::use_awaitable_t<>, void(std::exception_ptr, Outcome)>(
      [](auto handler, std::function<Outcome()> task) {
        auto work = asio::make_work_guard(handler);  // the task's executor must wait for the answer
        asio::post(blocking_pool(), [handler = std::move(handler), work = std::move(work),
                                     tool = std::move(task)]() mutable {
          // Thrown on the pool, it would end the whole client.
          std::exception_ptr failure;
          Outcome outcome;
          try {
            outcome = tool();
          } catch (...) { failure = std::current_exception(); }
          asio::post(work.get_executor(), [handler = std::move(handler), failure = std::move(failure),
                                           outcome = std::move(outcome)]() mutable {
            std::move(handler)(std::move(failure), std::move(outcome));
          });
        });
      },
      asio::use_awaitable, std::move(tool));
}

// DevTools answers are read as JSON values made of many small allocations, spread over the
// malloc arenas of the worker threads; once freed they stay resident in every arena that held
// them (a large snapshot left ~190 MB per arena). The trim runs on the pool, since it takes up
// to tens of milliseconds.
void release_free_memory() {
  asio::post(blocking_pool(), [] { ::malloc_trim(0); });
}

}  // namespace corvane_client::tools
