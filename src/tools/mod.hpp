#pragma once
// The tool task: routes one tool request by name, runs the tool and queues its one response.

#include "grpc/response_queue.hpp"
#include "tools/outcome.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/strand.hpp>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace corvane_client::tools {

inline constexpr std::array<std::string_view, 35> BROWSER_TOOLS = {
    "list_pages", "select_page", "new_page", "navigate_page", "close_page", "wait_for", "click",
    "click_at", "drag", "fill", "fill_form", "hover", "press_key", "type_text", "upload_file",
    "evaluate_script", "take_screenshot", "take_snapshot", "list_console_messages",
    "get_console_message", "lighthouse_audit", "list_network_requests", "get_network_request",
    "emulate", "resize_page", "performance_start_trace", "performance_stop_trace",
    "performance_analyze_insight", "take_memory_snapshot", "install_extension",
    "uninstall_extension", "list_extensions", "reload_extension", "trigger_extension_action",
    "handle_dialog"};

// "core", then "browser" when Chrome was found at start-up.
std::vector<std::string> capabilities();

// Runs the tool named `tool_name`: a browser tool, one of the seven local tools, or neither.
boost::asio::awaitable<Outcome> dispatch(std::string tool_name, std::string parameters_json);

// Runs a blocking tool on a pool of its own, so that it never stalls the threads that carry the
// asynchronous tasks, and resumes the caller with its outcome, or with the exception it threw.
// Once started, the tool runs to its end: an abort cannot stop it.
boost::asio::awaitable<Outcome> run_blocking(std::function<Outcome()> tool);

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
  std::shared_ptr<grpc::ResponseQueue> responses;
  std::shared_ptr<InFlight> in_flight;
  // What carries the request to its tool.
  std::function<boost::asio::awaitable<Outcome>(std::string tool_name, std::string parameters_json)> route =
      dispatch;
};

// Starts the task on `task.executor`. When it is done it queues exactly one response (unless
// aborted first), the error "Internal error: {}" should the tool throw, and then removes its own
// entry from `in_flight`, leaving one that a newer request under the same id put there.
ToolTaskHandle spawn_tool_task(ToolTask task);

}  // namespace corvane_client::tools
