#pragma once
// The tool task: serves one tool request through the tool routing and queues its one response.

#include "grpc/response_queue.hpp"
#include "tools/outcome.hpp"
#include "tools/routing.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/strand.hpp>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace corvane_client::grpc {

struct ToolTask;

// Lets the session abort a running tool task; dropping it leaves the task running.
class ToolTaskHandle {
 public:
  // A task that has not run yet never starts; a running one stops at its next wait; a task
  // that already finished is left alone.
  void abort() const;
  // Whether abort() was called.
  bool aborted() const { return control_->aborted; }
  // The same task.
  bool operator==(const ToolTaskHandle&) const = default;

 private:
  friend ToolTaskHandle spawn_tool_task(ToolTask task);
  struct Control {
    explicit Control(boost::asio::any_io_executor executor) : strand(boost::asio::make_strand(executor)) {}
    boost::asio::strand<boost::asio::any_io_executor> strand;
    boost::asio::cancellation_signal signal;  // touched only on `strand`
    std::atomic<bool> aborted = false;        // set at once, ahead of the signal
  };
  std::shared_ptr<Control> control_;
};

// The session's running tool tasks by request id. The plain mutex is never held across a wait.
struct InFlight {
  std::mutex mutex;
  std::unordered_map<std::string, ToolTaskHandle> tasks;
};

struct ToolTask {
  boost::asio::any_io_executor executor;
  std::string tool_name;
  std::string parameters_json;
  std::string request_id;
  std::shared_ptr<ResponseQueue> responses;
  std::shared_ptr<InFlight> in_flight;
  // What carries the request to its tool.
  std::function<boost::asio::awaitable<tools::Outcome>(std::string tool_name, std::string parameters_json)>
      route = tools::dispatch;
};

// Starts the task on `task.executor`. When it is done it queues exactly one response (unless
// aborted first), the error "Internal error: {}" should the tool throw, and then removes its own
// entry from `in_flight`, leaving one that a newer request under the same id put there.
ToolTaskHandle spawn_tool_task(ToolTask task);

}  // namespace corvane_client::grpc
