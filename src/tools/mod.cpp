#include "tools/mod.hpp"

#include "common/log.hpp"
#include "tools/browser.hpp"
#include "tools/file_ops.hpp"
#include "tools/screenshot.hpp"
#include "tools/search.hpp"
#include "tools/shell.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <malloc.h>
#include <functional>
#include <stop_token>
#include <thread>

namespace corvane_client::tools {
namespace asio = boost::asio;

namespace {

constexpr std::string_view LOG_TARGET = "corvane_client::tools";

using BlockingTool = Outcome (*)(std::string_view);

constexpr std::array<std::pair<std::string_view, BlockingTool>, 4> blocking_tools = {{
    {"ripgrep", search::ripgrep_search},
    {"file_read", file_ops::file_read},
    {"file_write", file_ops::file_write},
    {"file_edit", file_ops::file_edit},
}};

// Blocking tools run here so they never stall the workers that carry the async tasks.
asio::thread_pool& blocking_pool() {
  static asio::thread_pool pool(std::max(4u, std::thread::hardware_concurrency()));
  return pool;
}

// DevTools answers are read as JSON values made of many small allocations, spread over the
// malloc arenas of the worker threads; once freed they stay resident in every arena that held
// them (a large snapshot left ~190 MB per arena). After a browser tool the free pages go back to
// the kernel, on the blocking pool, since that takes up to tens of milliseconds.
void release_free_memory() {
  asio::post(blocking_pool(), [] { ::malloc_trim(0); });
}

bool is_browser_tool(std::string_view tool_name) {
  return std::ranges::find(BROWSER_TOOLS, tool_name) != BROWSER_TOOLS.end();
}

// An async tool may turn an abort at one of its waits into an error outcome; the task was
// aborted there all the same and must not answer.
asio::awaitable<void> stop_if_aborted() {
  const auto state = co_await asio::this_coro::cancellation_state;
  if (state.cancelled() != asio::cancellation_type::none)
    throw boost::system::system_error(asio::error::operation_aborted);
}

asio::awaitable<Outcome> run_browser_tool(const std::string& tool_name, const std::string& parameters_json) {
  if (!BROWSER) co_return std::unexpected(std::string("Browser manager not initialized"));
  auto dispatcher = co_await BROWSER->dispatcher();
  co_await stop_if_aborted();
  if (!dispatcher) co_return std::unexpected(std::move(dispatcher.error()));
  auto result = co_await (*dispatcher)->dispatch(tool_name, parameters_json);
  co_await stop_if_aborted();
  if (!result) co_return std::unexpected(std::move(result.error()));
  try {
    co_return result->dump();
  } catch (const nlohmann::json::exception& e) {
    co_return std::unexpected(fmt::format("serialize error: {}", e.what()));
  }
}

grpc::proto::ToolResponse to_response(const std::string& request_id, Outcome outcome) {
  grpc::proto::ToolResponse response;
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
asio::awaitable<void> send_when_room(grpc::ResponseQueue& queue, grpc::proto::ToolResponse response) {
  auto [ec] = co_await queue.async_send(boost::system::error_code{}, std::move(response),
                                         asio::as_tuple(asio::use_awaitable));
  if (ec && ec != asio::experimental::error::channel_closed)
    throw boost::system::system_error(ec);  // aborted while waiting: nothing was sent
}

std::string description(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown exception";
  }
}

// A tool that throws is a fault of the client, not of the request: it still gets its answer.
// An exception that ends an aborted task is the abort itself (or comes after it): no answer.
asio::awaitable<Outcome> routed(ToolTask& task, const ToolTaskHandle& self) {
  std::exception_ptr failure;
  try {
    auto outcome = task.route(task.tool_name, std::move(task.parameters_json));
    co_return co_await std::move(outcome);
  } catch (...) {
    failure = std::current_exception();
  }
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
  const bool browser_tool = is_browser_tool(task.tool_name);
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
  if (browser_tool) release_free_memory();
}

}  // namespace

asio::awaitable<Outcome> run_blocking(std::function<Outcome()> tool) {
  return asio::async_initiate<const asio::use_awaitable_t<>, void(std::exception_ptr, Outcome)>(
      [](auto handler, std::function<Outcome()> tool) {
        auto work = asio::make_work_guard(handler);  // the task's executor must wait for the answer
        asio::post(blocking_pool(), [handler = std::move(handler), work = std::move(work),
                                     tool = std::move(tool)]() mutable {
          // Thrown on the pool, it would end the whole client.
          std::exception_ptr failure;
          Outcome outcome;
          try {
            outcome = tool();
          } catch (...) {
            failure = std::current_exception();
          }
          asio::post(work.get_executor(), [handler = std::move(handler), failure = std::move(failure),
                                           outcome = std::move(outcome)]() mutable {
            std::move(handler)(std::move(failure), std::move(outcome));
          });
        });
      },
      asio::use_awaitable, std::move(tool));
}

std::vector<std::string> capabilities() {
  std::vector<std::string> list{"core"};
  if (BROWSER && BROWSER->chrome_path()) list.emplace_back("browser");
  return list;
}

asio::awaitable<Outcome> dispatch(std::string tool_name, std::string parameters_json) {
  if (is_browser_tool(tool_name))
    co_return co_await run_browser_tool(tool_name, parameters_json);
  if (tool_name == "shell_execute") {
    auto outcome = co_await shell::execute(std::move(parameters_json));
    co_await stop_if_aborted();
    co_return outcome;
  }
  if (tool_name == "glob") {
    // A cancel stops the walk, which can take long over a large tree; the task then ends
    // without an answer, as a cancelled shell command does.
    std::stop_source stop;
    auto cancel_slot = (co_await asio::this_coro::cancellation_state).slot();
    if (cancel_slot.is_connected())
      cancel_slot.assign([stop](asio::cancellation_type) mutable { stop.request_stop(); });
    std::function<Outcome()> glob = [params = std::move(parameters_json), token = stop.get_token()] {
      return search::glob_files(params, token);
    };
    auto outcome = co_await run_blocking(std::move(glob));
    co_await stop_if_aborted();
    co_return outcome;
  }
  if (tool_name == "screenshot") {
    // Built before the co_await: g++ 12 may destroy argument temporaries of a co_await twice.
    std::function<Outcome()> capture = screenshot::capture;
    co_return co_await run_blocking(std::move(capture));
  }
  const auto blocking = std::ranges::find(blocking_tools, tool_name, [](const auto& t) { return t.first; });
  if (blocking != blocking_tools.end()) {
    std::function<Outcome()> job = [tool = blocking->second, params = std::move(parameters_json)] {
      return tool(params);
    };
    co_return co_await run_blocking(std::move(job));
  }
  co_return std::unexpected(fmt::format("Unknown tool: {}", tool_name));
}

void ToolTaskHandle::abort() const {
  control_->aborted = true;
  asio::post(control_->strand, [control = control_] {
    control->signal.emit(asio::cancellation_type::terminal);
  });
}

ToolTaskHandle spawn_tool_task(ToolTask task) {
  ToolTaskHandle handle;
  handle.control_ = std::make_shared<ToolTaskHandle::Control>(task.executor);
  auto& control = *handle.control_;
  asio::co_spawn(control.strand, run_tool_task(std::move(task), handle),
                 asio::bind_cancellation_slot(control.signal.slot(),
                                              [keep = handle.control_](std::exception_ptr) {}));
  return handle;
}

}  // namespace corvane_client::tools
