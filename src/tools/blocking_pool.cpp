#include "tools/blocking_pool.hpp"

#include <boost/asio/append.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <malloc.h>
#include <thread>
#include <utility>

namespace corvane_client::tools {
namespace asio = boost::asio;

namespace {

asio::thread_pool& blocking_pool() {
  static asio::thread_pool pool(std::max(4u, std::thread::hardware_concurrency()));
  return pool;
}

// A caller on a strand may end its io_context as soon as the answer is in; a copy of the strand
// the pool thread dropped after that would outlive the io_context it belongs to. So the pool only
// ever holds the plain executor beneath the strand, and the strand is reached from there.
asio::any_io_executor beneath_strand(asio::any_io_executor executor) {
  if (const auto* strand = executor.target<asio::strand<asio::any_io_executor>>()) {
    return strand->get_inner_executor();
  }
  if (const auto* strand = executor.target<asio::strand<asio::io_context::executor_type>>()) {
    return strand->get_inner_executor();
  }
  return executor;
}

}  // namespace

asio::awaitable<Outcome> run_blocking(std::function<Outcome()> tool) {
  return asio::async_initiate<const asio::use_awaitable_t<>, void(std::exception_ptr, Outcome)>(
      [](auto handler, std::function<Outcome()> task) {
        // The caller's runtime must wait for the answer.
        auto work = asio::make_work_guard(beneath_strand(asio::get_associated_executor(handler)));
        asio::post(blocking_pool(), [handler = std::move(handler), work = std::move(work),
                                     task = std::move(task)]() mutable {
          // Thrown on the pool, it would end the whole client.
          std::exception_ptr failure;
          Outcome outcome;
          try {
            outcome = std::exchange(task, nullptr)();  // what the tool holds is gone before the answer
          } catch (...) { failure = std::current_exception(); }
          // The work ends on the runtime's own thread, after the answer reached the caller.
          const auto runtime = work.get_executor();
          asio::post(runtime, [handler = std::move(handler), work = std::move(work),
                               failure = std::move(failure), outcome = std::move(outcome)]() mutable {
            asio::dispatch(asio::append(std::move(handler), std::move(failure), std::move(outcome)));
          });
        });
      },
      asio::use_awaitable, std::move(tool));
}

asio::any_io_executor blocking_pool_executor() { return blocking_pool().get_executor(); }

// DevTools answers are read as JSON values made of many small allocations, spread over the
// malloc arenas of the worker threads; once freed they stay resident in every arena that held
// them (a large snapshot left ~190 MB per arena). The trim runs on the pool, since it takes up
// to tens of milliseconds.
void release_free_memory() {
  asio::post(blocking_pool(), [] { ::malloc_trim(0); });
}

}  // namespace corvane_client::tools
