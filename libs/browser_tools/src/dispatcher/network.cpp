/*
 * Lists the network traffic collected for the selected page and shows single entries of it. Both
 * handlers fetch the collector together with the page's target id, ask it for that target's
 * entries, and leave the wording to the formatters.
 */
#include "selected_collector.hpp"

#include <browser_tools/dispatcher.hpp>
#include <browser_tools/dispatcher/helpers.hpp>
#include <browser_tools/formatters/network.hpp>

#include <fmt/format.h>

namespace browser_tools {

using namespace dispatcher;

// Both tools see the entries of the selected page's current navigation, requests and
// responses as separate items in arrival order.

boost::asio::awaitable<std::string> BrowserDispatcher::list_network_requests(
    params::ListNetworkRequestsParams p) const {
  const auto selected = co_await selected_collector(*context, &BrowserContext::network_collector);
  if (!selected) co_return std::string(helpers::NO_PAGE_SELECTED);
  const auto entries = co_await selected->collector->get_requests(selected->target_id);
  // Stands in when the collector has nothing for this target, so the formatter still runs, on an
  // empty list. It is a named local because the reference below must outlive its own statement.
  const CollectedValues none;
  const CollectedValues& collected = entries ? *entries : none;
  // first_index goes along so that the listing can show numbers that get_network_request accepts.
  co_return formatters::network::format_network_requests(collected.values, p.url_filter, p.resource_type,
                                                         p.page, p.page_size, collected.first_index);
}

boost::asio::awaitable<std::string> BrowserDispatcher::get_network_request(
    params::GetNetworkRequestParams p) const {
  const auto selected = co_await selected_collector(*context, &BrowserContext::network_collector);
  if (!selected) co_return std::string(helpers::NO_PAGE_SELECTED);
  const auto entries = co_await selected->collector->get_requests(selected->target_id);
  // The index is looked up through find, not used as a position in the list; a missing collection
  // and an unknown index give the same answer.
  const nlohmann::json* entry = entries ? entries->find(p.index) : nullptr;
  if (!entry) co_return fmt::format("Request at index {} not found", p.index);
  co_return formatters::network::format_network_request_detail(*entry);
}

}  // namespace browser_tools
