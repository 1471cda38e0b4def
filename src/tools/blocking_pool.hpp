#pragma once
// The pool the blocking tools run on, so that they never stall the threads that carry the
// asynchronous tasks.

#include "tools/outcome.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <functional>

namespace corvane_client::tools {

// Runs a blocking tool on the pool and resumes the caller with its outcome, or with the
// exception it threw. Once started, the tool runs to its end: an abort cannot stop it.
boost::asio::awaitable<Outcome> run_blocking(std::function<Outcome()> tool);

// The pool itself, for work of the client's own that must not hold up a tool.
boost::asio::any_io_executor blocking_pool_executor();

// Hands the memory freed by a browser tool back to the kernel, on the pool: the one place the
// client trims the allocator.
void release_free_memory();

}  // namespace corvane_client::tools
