// Placeholder handlers, replaced as each tool is built.
#include <browser_tools/dispatcher.hpp>
#include <browser_tools/dispatcher/helpers.hpp>

namespace browser_tools {

using namespace dispatcher;

boost::asio::awaitable<std::string> BrowserDispatcher::list_network_requests(params::ListNetworkRequestsParams) const {
  co_return "list_network_requests is not built yet";
}

boost::asio::awaitable<std::string> BrowserDispatcher::get_network_request(params::GetNetworkRequestParams) const {
  co_return "get_network_request is not built yet";
}

}  // namespace browser_tools
