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
#include <array>
#include <functional>
#include <stop_token>

namespace corvane_client::tools {
namespace asio = boost::asio;

namespace {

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

asio::awaitable<Outcome> run_shell(std::string parameters_json) {
  auto outcome = co_await shell::execute(std::move(parameters_json));
  co_await stop_if_aborted();
  co_return outcome;
}

// A cancel stops the walk, which can take long over a large tree; the task then ends without an
// answer, as a cancelled shell command does.
asio::awaitable<Outcome> run_glob(std::string parameters_json) {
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

// The screenshot tool reads no parameters.
asio::awaitable<Outcome> run_screenshot(std::string) {
  // Built before the co_await (g++ 12's coroutine rules, docs/architecture.md).
  std::function<Outcome()> capture = screenshot::capture;
  co_return co_await run_blocking(std::move(capture));
}

template <Outcome (*tool)(std::string_view)>
asio::awaitable<Outcome> run_on_pool(std::string parameters_json) {
  std::function<Outcome()> job = [params = std::move(parameters_json)] { return tool(params); };
  co_return co_await run_blocking(std::move(job));
}

using LocalTool = asio::awaitable<Outcome> (*)(std::string parameters_json);

// The seven local tools, each under its exact name.
constexpr auto LOCAL_TOOLS = std::to_array<std::pair<std::string_view, LocalTool>>({
    {"shell_execute", run_shell},
    {"ripgrep", run_on_pool<search::ripgrep_search>},
    {"glob", run_glob},
    {"file_read", run_on_pool<file_ops::file_read>},
    {"file_write", run_on_pool<file_ops::file_write>},
    {"file_edit", run_on_pool<file_ops::file_edit>},
    {"screenshot", run_screenshot},
});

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
  if (is_browser_tool(tool_name)) co_return co_await run_browser_tool(tool_name, parameters_json);
  const auto local = std::ranges::find(LOCAL_TOOLS, tool_name, [](const auto& tool) { return tool.first; });
  if (local == LOCAL_TOOLS.end()) co_return std::unexpected(fmt::format("Unknown tool: {}", tool_name));
  auto outcome = local->second(std::move(parameters_json));
  co_return co_await std::move(outcome);
}

}  // namespace corvane_client::tools
