#pragma once
// The console and network tools read a collector for the selected page: they take its target
// id and the collector handle under the context lock and read the collector after releasing it.

#include <browser_tools/context.hpp>

#include <boost/asio/awaitable.hpp>

#include <memory>
#include <optional>
#include <string>

namespace browser_tools::dispatcher {

template <class Collector>
struct SelectedCollector {
  std::string target_id;
  std::shared_ptr<Collector> collector;
};

// Nothing when no page is selected.
template <class Collector>
boost::asio::awaitable<std::optional<SelectedCollector<Collector>>> selected_collector(
    Locked<BrowserContext>& context, std::shared_ptr<Collector> BrowserContext::*member) {
  auto ctx = co_await context.lock();
  const PageState* page = ctx->selected_page();
  if (!page) co_return std::nullopt;
  co_return SelectedCollector<Collector>{page->page.target_id, (*ctx).*member};
}

}  // namespace browser_tools::dispatcher
