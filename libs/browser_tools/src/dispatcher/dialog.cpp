// Placeholder handlers, replaced as each tool is built.
#include <browser_tools/dispatcher.hpp>
#include <browser_tools/dispatcher/helpers.hpp>

namespace browser_tools {

using namespace dispatcher;

boost::asio::awaitable<std::string> BrowserDispatcher::handle_dialog(params::HandleDialogParams) const {
  co_return "handle_dialog is not built yet";
}

}  // namespace browser_tools
