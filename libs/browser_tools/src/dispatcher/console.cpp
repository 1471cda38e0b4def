#include "selected_collector.hpp"

#include <browser_tools/dispatcher.hpp>
#include <browser_tools/dispatcher/helpers.hpp>
#include <browser_tools/formatters/console.hpp>

#include <fmt/format.h>

namespace browser_tools {

using namespace dispatcher;

// Both tools read the messages of every kept navigation, oldest first, so the list's numbers
// are the get tool's indexes (a message dropped to bound the collector keeps its index unused).

boost::asio::awaitable<std::string> BrowserDispatcher::list_console_messages(
    params::ListConsoleMessagesParams p) const {
  const auto selected = co_await selected_collector(*context, &BrowserContext::console_collector);
  if (!selected) co_return std::string(helpers::NO_PAGE_SELECTED);
  const auto messages = co_await selected->collector->get_messages(selected->target_id, true);
  if (messages.values.empty()) co_return "No console messages.";
  co_return formatters::console::format_console_messages(messages.values, p.page, p.page_size,
                                                         messages.first_index);
}

boost::asio::awaitable<std::string> BrowserDispatcher::get_console_message(
    params::GetConsoleMessageParams p) const {
  const auto selected = co_await selected_collector(*context, &BrowserContext::console_collector);
  if (!selected) co_return std::string(helpers::NO_PAGE_SELECTED);
  const auto messages = co_await selected->collector->get_messages(selected->target_id, true);
  const nlohmann::json* message = messages.find(p.index);
  if (!message) co_return fmt::format("Message at index {} not found", p.index);
  co_return formatters::console::format_console_message(*message, p.index);
}

}  // namespace browser_tools
