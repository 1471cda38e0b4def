// Placeholder handlers, replaced as each tool is built.
#include <browser_tools/dispatcher.hpp>
#include <browser_tools/dispatcher/helpers.hpp>

namespace browser_tools {

using namespace dispatcher;

boost::asio::awaitable<std::string> BrowserDispatcher::list_pages() const {
  co_return "list_pages is not built yet";
}

boost::asio::awaitable<std::string> BrowserDispatcher::select_page(params::SelectPageParams) const {
  co_return "select_page is not built yet";
}

boost::asio::awaitable<std::string> BrowserDispatcher::new_page(params::NewPageParams) const {
  co_return "new_page is not built yet";
}

boost::asio::awaitable<std::string> BrowserDispatcher::navigate_page(params::NavigatePageParams) const {
  co_return "navigate_page is not built yet";
}

boost::asio::awaitable<std::string> BrowserDispatcher::close_page(params::ClosePageParams) const {
  co_return "close_page is not built yet";
}

boost::asio::awaitable<std::string> BrowserDispatcher::wait_for(params::WaitForParams) const {
  co_return "wait_for is not built yet";
}

}  // namespace browser_tools
