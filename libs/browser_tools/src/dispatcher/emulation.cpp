// Placeholder handlers, replaced as each tool is built.
#include <browser_tools/dispatcher.hpp>
#include <browser_tools/dispatcher/helpers.hpp>

namespace browser_tools {

using namespace dispatcher;

boost::asio::awaitable<std::string> BrowserDispatcher::emulate(params::EmulateParams) const {
  co_return "emulate is not built yet";
}

boost::asio::awaitable<std::string> BrowserDispatcher::resize_page(params::ResizePageParams) const {
  co_return "resize_page is not built yet";
}

}  // namespace browser_tools
