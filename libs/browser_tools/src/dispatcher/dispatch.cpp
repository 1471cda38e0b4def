#include <browser_tools/dispatcher.hpp>
#include <browser_tools/dispatcher/helpers.hpp>

#include <common/utf8.hpp>

#include <fmt/format.h>

#include <array>
#include <utility>

namespace browser_tools {

using namespace dispatcher;

namespace {

using Result = std::expected<nlohmann::json, std::string>;

// Unicode white space only; a text that is not valid UTF-8 is not blank.
bool is_blank(std::string_view text) { return common::utf8::trim_start(text).empty(); }

Result as_result(std::string text) { return helpers::text(std::move(text)); }
Result as_result(nlohmann::json value) { return value; }

using Route = boost::asio::awaitable<Result> (*)(const BrowserDispatcher&, std::string_view tool,
                                                 std::string_view params);

// Reads the tool's record, then runs its handler; the lock is the handler's business.
template <class Record, auto handler>
boost::asio::awaitable<Result> run(const BrowserDispatcher& self, std::string_view tool,
                                   std::string_view params) {
  auto record = params::read<Record>(params);
  if (!record)
    co_return std::unexpected(fmt::format("Invalid params for {}: {}", tool, record.error()));
  co_return as_result(co_await (self.*handler)(std::move(*record)));
}

boost::asio::awaitable<Result> run_list_pages(const BrowserDispatcher& self, std::string_view,
                                              std::string_view) {
  co_return as_result(co_await self.list_pages());
}

boost::asio::awaitable<Result> run_list_extensions(const BrowserDispatcher& self,
                                                   std::string_view tool,
                                                   std::string_view params) {
  if (auto record = params::read<params::ListExtensionsParams>(params); !record)
    co_return std::unexpected(fmt::format("Invalid params for {}: {}", tool, record.error()));
  auto ctx = co_await self.context->lock();
  const auto extensions = ctx->extension_registry.list();
  if (extensions.empty()) co_return helpers::text("No extensions installed.");
  std::string text;
  for (const auto* extension : extensions)
    text += fmt::format("- {} (v{}) [{}]\n", extension->name, extension->version, extension->id);
  co_return helpers::text(std::move(text));
}

using D = BrowserDispatcher;
using namespace params;

constexpr std::array<std::pair<std::string_view, Route>, 35> routes{{
    {"list_pages", run_list_pages},
    {"select_page", run<SelectPageParams, &D::select_page>},
    {"new_page", run<NewPageParams, &D::new_page>},
    {"navigate_page", run<NavigatePageParams, &D::navigate_page>},
    {"close_page", run<ClosePageParams, &D::close_page>},
    {"wait_for", run<WaitForParams, &D::wait_for>},
    {"click", run<ClickParams, &D::click>},
    {"click_at", run<ClickAtParams, &D::click_at>},
    {"drag", run<DragParams, &D::drag>},
    {"fill", run<FillParams, &D::fill>},
    {"fill_form", run<FillFormParams, &D::fill_form>},
    {"hover", run<HoverParams, &D::hover>},
    {"press_key", run<PressKeyParams, &D::press_key>},
    {"type_text", run<TypeTextParams, &D::type_text>},
    {"upload_file", run<UploadFileParams, &D::upload_file>},
    {"evaluate_script", run<EvaluateScriptParams, &D::evaluate_script>},
    {"take_screenshot", run<TakeScreenshotParams, &D::take_screenshot>},
    {"take_snapshot", run<TakeSnapshotParams, &D::take_snapshot>},
    {"list_console_messages", run<ListConsoleMessagesParams, &D::list_console_messages>},
    {"get_console_message", run<GetConsoleMessageParams, &D::get_console_message>},
    {"lighthouse_audit", run<LighthouseAuditParams, &D::lighthouse_audit>},
    {"list_network_requests", run<ListNetworkRequestsParams, &D::list_network_requests>},
    {"get_network_request", run<GetNetworkRequestParams, &D::get_network_request>},
    {"emulate", run<EmulateParams, &D::emulate>},
    {"resize_page", run<ResizePageParams, &D::resize_page>},
    {"performance_start_trace", run<PerformanceStartTraceParams, &D::performance_start_trace>},
    {"performance_stop_trace", run<PerformanceStopTraceParams, &D::performance_stop_trace>},
    {"performance_analyze_insight",
     run<PerformanceAnalyzeInsightParams, &D::performance_analyze_insight>},
    {"take_memory_snapshot", run<TakeMemorySnapshotParams, &D::take_memory_snapshot>},
    {"install_extension", run<InstallExtensionParams, &D::install_extension>},
    {"uninstall_extension", run<UninstallExtensionParams, &D::uninstall_extension>},
    {"list_extensions", run_list_extensions},
    {"reload_extension", run<ReloadExtensionParams, &D::reload_extension>},
    {"trigger_extension_action",
     run<TriggerExtensionActionParams, &D::trigger_extension_action>},
    {"handle_dialog", run<HandleDialogParams, &D::handle_dialog>},
}};

}  // namespace

BrowserDispatcher::BrowserDispatcher(SharedContext context) : context(std::move(context)) {}

boost::asio::awaitable<Result> BrowserDispatcher::dispatch(std::string_view tool_name,
                                                           std::string_view parameters_json) const {
  const std::string_view params = is_blank(parameters_json) ? "{}" : parameters_json;
  for (const auto& [name, route] : routes)
    if (name == tool_name) co_return co_await route(*this, tool_name, params);
  co_return std::unexpected(fmt::format("Unknown browser tool: {}", tool_name));
}

}  // namespace browser_tools
