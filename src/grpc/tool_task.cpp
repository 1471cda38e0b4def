#include "grpc/tool_task.hpp"

#include "common/log.hpp"
#include "tools/blocking_pool.hpp"
#include "tools/idle_release.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

namespace corvane_client::grpc {
namespace asio = boost::asio;

namespace {

constexpr std::string_view LOG_TARGET = "corvane_client::tools";

proto::ToolResponse to_response(const std::string& request_id, tools::Outcome outcome) {
  proto::ToolResponse response;
  response.set_request_id(request_id);
  response.set_success(outcome.has_value());
  if (outcome)
    response.set_output(std::move(*outcome));
  else
    response.set_error(std::move(outcome.error()));
  return response;
}

// Reached only when the queue is full: the one wait of the send, and so the one place an abort
// can stop a task whose tool did not wait.
asio::awaitable<void> send_when_room(ResponseQueue& queue, proto::ToolResponse response) {
  auto [ec] = co_await queue.async_send(boost::system::error_code{}, std::move(response),
                                        asio::as_tuple(asio::use_awaitable));
  if (ec && ec != asio::experimental::error::channel_closed)
    throw boost::system::system_error(ec);  // aborted while waiting: nothing was sent
}

std::string description(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) { return e.what(); } catch (...) {
    return "unknown exception";
  }
}

// A tool that throws is a fault of the client, not of the request: it still gets its answer.
// An exception that ends an aborted task is the abort itself (or comes after it): no answer.
asio::awaitable<tools::Outcome> routed(ToolTask& task, const ToolTaskHandle& self) {
  std::exception_ptr failure;
  try {
    auto outcome = task.route(task.tool_name, std::move(task.parameters_json));
    co_return co_await std::move(outcome);
  } catch (...) { failure = std::current_exception(); }
  if (self.aborted()) std::rethrow_exception(failure);
  auto what = description(failure);
  common::log::error(LOG_TARGET, "Tool failed with an exception",
                     {{"tool", task.tool_name}, {"request_id", task.request_id}, {"error", what}});
  co_return std::unexpected(fmt::format("Internal error: {}", what));
}

asio::awaitable<void> run_tool_task(ToolTask task, ToolTaskHandle self) {
  // The signal of a cancel that came before this first run waits behind it on the strand; the
  // flag, set at once, stops the task before it does anything.
  if (self.aborted()) co_return;
  const tools::IdleRelease::Call running(tools::idle_release());
  const bool browser_tool = tools::is_browser_tool(task.tool_name);
  auto outcome = co_await routed(task, self);
  // No co_await unless the queue is full: a cancel that came while a blocking tool ran is too late.
  auto response = to_response(task.request_id, std::move(outcome));
  auto& queue = *task.responses;
  if (queue.is_open() && !queue.try_send(boost::system::error_code{}, response))
    co_await send_when_room(queue, std::move(response));
  // After the send, so a cancel that comes while the task waits for room still finds the entry.
  {
    std::lock_guard lock(task.in_flight->mutex);
    // A newer request under the same id may hold the entry by now: it stays cancellable.
    const auto entry = task.in_flight->tasks.find(task.request_id);
    if (entry != task.in_flight->tasks.end() && entry->second == self) task.in_flight->tasks.erase(entry);
  }
  // Behind what the tool left on this strand to free after its answer, so that the trim finds it
  // freed.
  if (browser_tool) {
    const auto strand = co_await asio::this_coro::executor;
    asio::post(strand, [] { tools::release_free_memory(); });
  }
}

}  // namespace

void ToolTaskHandle::abort() const {
  control_->aborted = true;
  asio::post(control_->strand,
             [control = control_] { control->signal.emit(asio::cancellation_type::terminal); });
}

ToolTaskHandle spawn_tool_task(ToolTask task) {
  ToolTaskHandle handle;
  handle.control_ = std::make_shared<ToolTaskHandle::Control>(task.executor);
  auto& control = *handle.control_;
  asio::co_spawn(
      control.strand, run_tool_task(std::move(task), handle),
      asio::bind_cancellation_slot(control.signal.slot(), [keep = handle.control_](std::exception_ptr) {}));
  return handle;
}

}  // namespace corvane_client::grpc
