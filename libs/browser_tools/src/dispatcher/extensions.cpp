// Placeholder handlers, replaced as each tool is built.
#include <browser_tools/dispatcher.hpp>
#include <browser_tools/dispatcher/helpers.hpp>

namespace browser_tools {

using namespace dispatcher;

boost::asio::awaitable<std::string> BrowserDispatcher::install_extension(params::InstallExtensionParams) const {
  co_return "install_extension is not built yet";
}

boost::asio::awaitable<std::string> BrowserDispatcher::uninstall_extension(params::UninstallExtensionParams) const {
  co_return "uninstall_extension is not built yet";
}

boost::asio::awaitable<std::string> BrowserDispatcher::reload_extension(params::ReloadExtensionParams) const {
  co_return "reload_extension is not built yet";
}

boost::asio::awaitable<std::string> BrowserDispatcher::trigger_extension_action(params::TriggerExtensionActionParams) const {
  co_return "trigger_extension_action is not built yet";
}

}  // namespace browser_tools
