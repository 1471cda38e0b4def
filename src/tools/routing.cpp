#include "tools/routing.hpp"

#include "tools/blocking_pool.hpp"
#include "tools/browser.hpp"
#include "tools/file_ops.hpp"
#include "tools/screenshot.hpp"
#include "tools/search.hpp"
#include "tools/shell.hpp"

#include <boost/asio/this_coro.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <stop_token>

namespace corvane_client::tools {
namespace asio = boost::asio;

namespace {

using BlockingTool = Outcome (*)(std::string_view);

constexpr std::array<std::pair<std::string_view, BlockingTool>, 4> blocking_tools = {{
    {"ripgrep", search::ripgrep_search},
    {"file_read", file_ops::file_read},
    {"file_write", file_ops::file_write},
    {"file_edit", file_ops::file_edit},
}};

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

}  // namespace

bool is_browser_tool(std::string_view tool_name) {
  return std::ranges::find(BROWSER_TOOLS, tool_name) != BROWSER_TOOLS.end();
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

}  // namespace corvane_client::tools
