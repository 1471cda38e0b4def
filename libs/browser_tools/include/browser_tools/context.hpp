#pragma once
// The browser state all browser tools share. Built once right after Chrome is launched (which
// discovers the open pages), then kept behind one async mutex in the dispatcher: every member
// function below but `create` runs with that lock held and awaits nothing.

#include <browser_tools/collector.hpp>
#include <browser_tools/locked.hpp>
#include <browser_tools/page_state.hpp>
#include <browser_tools/utils/extension_registry.hpp>

#include <cdp_client/browser.hpp>
#include <cdp_client/session.hpp>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace browser_tools {

struct BrowserContext {
  // Creates the collectors and the registry and discovers the open pages. Discovery problems
  // are logged, never returned.
  static boost::asio::awaitable<std::expected<BrowserContext, std::string>> create(
      std::shared_ptr<cdp_client::Browser> browser);

  // Returns the new page's id; selects the page when none is selected.
  std::uint32_t register_page(cdp_client::CdpPage page);
  std::expected<void, std::string> select_page(std::uint32_t page_id);
  // Drops the page's state (its collector entries stay); a removed selection moves to the
  // first remaining page.
  void remove_page(const std::string& target_id);
  // In the map's order.
  std::vector<const PageState*> list_pages() const;
  const PageState* selected_page() const;
  PageState* selected_page_mut();
  const PageState* get_page(std::uint32_t page_id) const;
  void store_trace_result(nlohmann::json result);

  // Subscribes to the page's four collected events and starts the detached task that files them.
  boost::asio::awaitable<void> spawn_event_listeners(const cdp_client::CdpSession& session,
                                                     const std::string& target_id);

  std::vector<nlohmann::json> trace_results;
  std::optional<std::string> selected_target;
  std::shared_ptr<cdp_client::Browser> browser;
  std::unordered_map<std::string, PageState> pages;
  std::shared_ptr<NetworkCollector> network_collector;
  std::shared_ptr<ConsoleCollector> console_collector;
  ExtensionRegistry extension_registry;
  std::uint32_t next_page_id = 1;
  std::uint32_t next_snapshot_id = 1;
  bool trace_active = false;

 private:
  boost::asio::awaitable<void> discover_pages();
};

// The context as the dispatcher and its handlers share it.
using SharedContext = std::shared_ptr<Locked<BrowserContext>>;

}  // namespace browser_tools
