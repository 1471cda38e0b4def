// Placeholder handlers, replaced as each tool is built.
#include <browser_tools/dispatcher.hpp>
#include <browser_tools/dispatcher/helpers.hpp>

namespace browser_tools {

using namespace dispatcher;

boost::asio::awaitable<std::string> BrowserDispatcher::list_console_messages(params::ListConsoleMessagesParams) const {
  co_return "list_console_messages is not built yet";
}

boost::asio::awaitable<std::string> BrowserDispatcher::get_console_message(params::GetConsoleMessageParams) const {
  co_return "get_console_message is not built yet";
}

}  // namespace browser_tools
