#pragma once
// Runs one browser tool by name: reads the tool's parameter record, calls its handler and
// turns the outcome into the browser tool result, {"text": ...} (or the screenshot object).
//
// Adding a tool: its handler, its record with the record's field list (dispatcher/params.hpp),
// and its line in the table of src/dispatcher/dispatch.cpp, which TOOL_NAMES (tool_names.hpp)
// is drawn from.
//
// Writing a handler:
//  - It is a member below, in the file of its module (src/dispatcher/<module>.cpp), taking its
//    record by value and returning its result text (take_screenshot: a JSON value). Every
//    outcome, failures included, is a text; the frame wraps it with helpers::text.
//  - It reaches the context through `context`: `auto ctx = co_await context->lock();` gives a
//    guard (`ctx->pages`, `ctx->selected_page()`, ...). Waiters get the lock in request order.
//  - Page-bound tools: lock; take the selected page (or `co_return
//    std::string(helpers::NO_PAGE_SELECTED);` at once); copy out what is needed (a clone of the
//    CdpPage or CdpSession, the target id, helpers::resolve_uid's node id); `ctx.unlock()` (or
//    let the guard drop); send the DevTools commands; lock again to store results.
//    helpers::selected_page_handle does the lock-clone-unlock step when the handle is all
//    that is needed.
//  - Hold the lock across a DevTools command only where the tool's behaviour says so: every
//    other browser tool waits meanwhile.

#include <browser_tools/context.hpp>
#include <browser_tools/dispatcher/params.hpp>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <expected>
#include <string>
#include <string_view>

namespace browser_tools {

class BrowserDispatcher {
 public:
  explicit BrowserDispatcher(SharedContext shared_context);

  // A JSON result, or "Unknown browser tool: {}" / "Invalid params for {}: {}".
  boost::asio::awaitable<std::expected<nlohmann::json, std::string>> dispatch(
      std::string_view tool_name, std::string_view parameters_json) const;

  SharedContext context;

  // pages
  boost::asio::awaitable<std::string> list_pages() const;
  boost::asio::awaitable<std::string> select_page(dispatcher::params::SelectPageParams p) const;
  boost::asio::awaitable<std::string> new_page(dispatcher::params::NewPageParams p) const;
  boost::asio::awaitable<std::string> navigate_page(dispatcher::params::NavigatePageParams p) const;
  boost::asio::awaitable<std::string> close_page(dispatcher::params::ClosePageParams p) const;
  boost::asio::awaitable<std::string> wait_for(dispatcher::params::WaitForParams p) const;
  // dialog
  boost::asio::awaitable<std::string> handle_dialog(dispatcher::params::HandleDialogParams p) const;
  // input
  boost::asio::awaitable<std::string> click(dispatcher::params::ClickParams p) const;
  boost::asio::awaitable<std::string> click_at(dispatcher::params::ClickAtParams p) const;
  boost::asio::awaitable<std::string> drag(dispatcher::params::DragParams p) const;
  boost::asio::awaitable<std::string> fill(dispatcher::params::FillParams p) const;
  boost::asio::awaitable<std::string> fill_form(dispatcher::params::FillFormParams p) const;
  boost::asio::awaitable<std::string> hover(dispatcher::params::HoverParams p) const;
  boost::asio::awaitable<std::string> press_key(dispatcher::params::PressKeyParams p) const;
  boost::asio::awaitable<std::string> type_text(dispatcher::params::TypeTextParams p) const;
  boost::asio::awaitable<std::string> upload_file(dispatcher::params::UploadFileParams p) const;
  // debug
  boost::asio::awaitable<std::string> evaluate_script(dispatcher::params::EvaluateScriptParams p) const;
  boost::asio::awaitable<nlohmann::json> take_screenshot(dispatcher::params::TakeScreenshotParams p) const;
  boost::asio::awaitable<std::string> take_snapshot(dispatcher::params::TakeSnapshotParams p) const;
  boost::asio::awaitable<std::string> list_console_messages(
      dispatcher::params::ListConsoleMessagesParams p) const;
  boost::asio::awaitable<std::string> get_console_message(
      dispatcher::params::GetConsoleMessageParams p) const;
  boost::asio::awaitable<std::string> lighthouse_audit(dispatcher::params::LighthouseAuditParams p) const;
  // network
  boost::asio::awaitable<std::string> list_network_requests(
      dispatcher::params::ListNetworkRequestsParams p) const;
  boost::asio::awaitable<std::string> get_network_request(
      dispatcher::params::GetNetworkRequestParams p) const;
  // emulation
  boost::asio::awaitable<std::string> emulate(dispatcher::params::EmulateParams p) const;
  boost::asio::awaitable<std::string> resize_page(dispatcher::params::ResizePageParams p) const;
  // perf
  boost::asio::awaitable<std::string> performance_start_trace(
      dispatcher::params::PerformanceStartTraceParams p) const;
  boost::asio::awaitable<std::string> performance_stop_trace(
      dispatcher::params::PerformanceStopTraceParams p) const;
  boost::asio::awaitable<std::string> performance_analyze_insight(
      dispatcher::params::PerformanceAnalyzeInsightParams p) const;
  boost::asio::awaitable<std::string> take_memory_snapshot(
      dispatcher::params::TakeMemorySnapshotParams p) const;
  // extensions (list_extensions is answered by dispatch itself)
  boost::asio::awaitable<std::string> install_extension(dispatcher::params::InstallExtensionParams p) const;
  boost::asio::awaitable<std::string> uninstall_extension(
      dispatcher::params::UninstallExtensionParams p) const;
  boost::asio::awaitable<std::string> reload_extension(dispatcher::params::ReloadExtensionParams p) const;
  boost::asio::awaitable<std::string> trigger_extension_action(
      dispatcher::params::TriggerExtensionActionParams p) const;
};

}  // namespace browser_tools
