/*
 * Turns a tool name and a JSON parameter text into a handler call and its answer into a JSON
 * result. A compile-time table pairs names with adapter functions of one signature; dispatch
 * searches it, and the adapter reads the handler's parameter record, awaits the handler and wraps
 * what it returns. The public list of tool names is derived from the same table, so the two cannot
 * drift apart. An unknown name or unreadable parameters come back as an error, while a handler
 * that fails with a text of its own still counts as a result.
 */
#include <browser_tools/dispatcher.hpp>
#include <browser_tools/dispatcher/helpers.hpp>
#include <browser_tools/tool_names.hpp>

#include <common/utf8.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <type_traits>
#include <utility>

namespace browser_tools {

using namespace dispatcher;

namespace {

using Result = std::expected<nlohmann::json, std::string>;

// Unicode white space only; a text that is not valid UTF-8 is not blank.
bool is_blank(std::string_view text) { return common::utf8::trim_start(text).empty(); }

// The two overloads let run treat both kinds of handler alike: plain text is wrapped in an object
// under "text", while a JSON value passes through as it is.
Result as_result(std::string text) { return helpers::text(std::move(text)); }
Result as_result(nlohmann::json value) { return value; }

using Route = boost::asio::awaitable<Result> (*)(const BrowserDispatcher&, std::string_view tool,
                                                 std::string_view params);

// Finds the record type from the type of a handler's member pointer: for &D::click it is
// params::ClickParams. The specialisation matches const members with exactly one parameter, so a
// handler of another shape that reaches it does not compile.
template <class Handler>
struct HandlerRecord;
template <class Answer, class Record>
struct HandlerRecord<boost::asio::awaitable<Answer> (BrowserDispatcher::*)(Record) const> {
  using type = Record;
};

// Reads the record the handler takes, then runs the handler; the lock is the handler's
// business. A handler that takes no record leaves the parameters unread.
template <auto handler>
boost::asio::awaitable<Result> run(const BrowserDispatcher& self, std::string_view tool,
                                   std::string_view params) {
  // Holds for handlers such as list_pages that can be called on the dispatcher alone. The branch
  // is chosen at compile time, so HandlerRecord is never asked about a handler without a record.
  if constexpr (std::is_invocable_v<decltype(handler), const BrowserDispatcher&>) {
    co_return as_result(co_await (self.*handler)());
  } else {
    // The record is read before the handler is called, so bad parameters cause no browser action.
    auto record = params::read<typename HandlerRecord<decltype(handler)>::type>(params);
    if (!record) co_return std::unexpected(fmt::format("Invalid params for {}: {}", tool, record.error()));
    co_return as_result(co_await (self.*handler)(std::move(*record)));
  }
}

// Has the Route signature itself and so goes into the table without run. The record is read just
// to reject bad parameters; its values are not used.
boost::asio::awaitable<Result> run_list_extensions(const BrowserDispatcher& self, std::string_view tool,
                                                   std::string_view params) {
  if (auto record = params::read<params::ListExtensionsParams>(params); !record)
    co_return std::unexpected(fmt::format("Invalid params for {}: {}", tool, record.error()));
  // The lock stays held until the text is built, because the list is made of pointers to
  // extensions.
  auto ctx = co_await self.context->lock();
  const auto extensions = ctx->extension_registry.list();
  if (extensions.empty()) co_return helpers::text("No extensions installed.");
  std::string text;
  for (const auto* extension : extensions)
    text += fmt::format("- {} (v{}) [{}]\n", extension->name, extension->version, extension->id);
  co_return helpers::text(std::move(text));
}

using D = BrowserDispatcher;

// Every browser tool: its name and its handler, which names the record it reads.
constexpr auto ROUTES = std::to_array<std::pair<std::string_view, Route>>({
    {"list_pages", run<&D::list_pages>},
    {"select_page", run<&D::select_page>},
    {"new_page", run<&D::new_page>},
    {"navigate_page", run<&D::navigate_page>},
    {"close_page", run<&D::close_page>},
    {"wait_for", run<&D::wait_for>},
    {"click", run<&D::click>},
    {"click_at", run<&D::click_at>},
    {"drag", run<&D::drag>},
    {"fill", run<&D::fill>},
    {"fill_form", run<&D::fill_form>},
    {"hover", run<&D::hover>},
    {"press_key", run<&D::press_key>},
    {"type_text", run<&D::type_text>},
    {"upload_file", run<&D::upload_file>},
    {"evaluate_script", run<&D::evaluate_script>},
    {"take_screenshot", run<&D::take_screenshot>},
    {"take_snapshot", run<&D::take_snapshot>},
    {"list_console_messages", run<&D::list_console_messages>},
    {"get_console_message", run<&D::get_console_message>},
    {"lighthouse_audit", run<&D::lighthouse_audit>},
    {"list_network_requests", run<&D::list_network_requests>},
    {"get_network_request", run<&D::get_network_request>},
    {"emulate", run<&D::emulate>},
    {"resize_page", run<&D::resize_page>},
    {"performance_start_trace", run<&D::performance_start_trace>},
    {"performance_stop_trace", run<&D::performance_stop_trace>},
    {"performance_analyze_insight", run<&D::performance_analyze_insight>},
    {"take_memory_snapshot", run<&D::take_memory_snapshot>},
    {"install_extension", run<&D::install_extension>},
    {"uninstall_extension", run<&D::uninstall_extension>},
    {"list_extensions", run_list_extensions},
    {"reload_extension", run<&D::reload_extension>},
    {"trigger_extension_action", run<&D::trigger_extension_action>},
    {"handle_dialog", run<&D::handle_dialog>},
});

// Names in table order, computed at compile time for both the duplicate check and TOOL_NAMES.
constexpr auto ROUTE_NAMES = [] {
  std::array<std::string_view, ROUTES.size()> names;
  std::ranges::transform(ROUTES, names.begin(), [](const auto& route) { return route.first; });
  return names;
}();

// Names are matched first to last: a second entry under one name would never run.
static_assert([] {
  // Sorting a copy puts equal names side by side, where adjacent_find sees them: two "click"
  // entries would stop the build.
  auto sorted = ROUTE_NAMES;
  std::ranges::sort(sorted);
  return std::ranges::adjacent_find(sorted) == sorted.end();
}());

}  // namespace

// The span points at a constant array with static lifetime, so it stays valid for the whole run,
// and constinit makes it ready before any dynamic initialisation.
constinit const std::span<const std::string_view> TOOL_NAMES = ROUTE_NAMES;

BrowserDispatcher::BrowserDispatcher(SharedContext shared_context) : context(std::move(shared_context)) {}

boost::asio::awaitable<Result> BrowserDispatcher::dispatch(std::string_view tool_name,
                                                           std::string_view parameters_json) const {
  // Empty or white-space text is read as an empty object. The views are first looked at when the
  // awaitable runs, so the caller must keep both strings alive until then.
  const std::string_view params = is_blank(parameters_json) ? "{}" : parameters_json;
  for (const auto& [name, route] : ROUTES)
    if (name == tool_name) co_return co_await route(*this, tool_name, params);
  co_return std::unexpected(fmt::format("Unknown browser tool: {}", tool_name));
}

}  // namespace browser_tools
