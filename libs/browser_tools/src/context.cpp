/*
 * Finds the browser's open pages, attaches to them, feeds their events to the collectors and keeps
 * the table of known pages with the selected one. Creation runs discovery, which for each new page
 * opens a session, enables the event domains, adds the page to both collectors, starts one
 * listener task and then registers it. The listener tasks share only the collectors with the
 * context and run on independently of it. The lookups go through the page table by number or by
 * the selected target id. Nothing here locks, so callers sharing a context must hold its lock.
 */
#include <browser_tools/context.hpp>

#include <cdp_client/target.hpp>
#include <common/log.hpp>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/this_coro.hpp>

#include <algorithm>
#include <exception>
#include <functional>
#include <utility>

namespace browser_tools {

namespace {

constexpr const char* LOG_TARGET = "browser_tools::context";

// Subscriptions carry every attached page's events: each task keeps its own page's.
using EventAction = std::function<boost::asio::awaitable<void>(const nlohmann::json& params)>;
using EventActions = std::vector<std::pair<std::string, EventAction>>;

// One task files all of a page's events in the order Chrome sent them: a console message
// logged right after a navigation belongs to the new document, never to the one before.
boost::asio::awaitable<void> listen(cdp_client::EventReceiver events, std::string session_id,
                                    EventActions actions) {
  // The task ends when the subscription yields no further message.
  while (auto message = co_await events.receive()) {
    const auto session = message->find("sessionId");
    if (!message->is_object() || session == message->end() || *session != session_id) continue;
    const auto method = message->find("method");
    const auto action =
        std::ranges::find_if(actions, [&](const auto& entry) { return entry.first == *method; });
    if (action == actions.end()) continue;
    // An event without "params" is passed on whole, so its action still runs.
    const auto params = message->find("params");
    // Awaited before the next receive: this is what keeps the filing in arrival order, even when
    // an action has to wait for a collector's lock.
    co_await action->second(params != message->end() ? *params : *message);
  }
}

// The four page events, in subscription order, each with what it does per event.
EventActions page_listeners(std::shared_ptr<NetworkCollector> network,
                            std::shared_ptr<ConsoleCollector> console, const std::string& target_id) {
  // The actions hold shared pointers to the collectors and their own copy of the target id, never
  // the context, which is moved out of `create` while the tasks are already running.
  EventActions listeners;
  listeners.emplace_back("Network.requestWillBeSent", [network, target_id](const nlohmann::json& params) {
    return network->add_request(target_id, collector::request_entry(params));
  });
  listeners.emplace_back("Network.responseReceived", [network, target_id](const nlohmann::json& params) {
    return network->add_request(target_id, collector::response_entry(params));
  });
  listeners.emplace_back("Runtime.consoleAPICalled", [console, target_id](const nlohmann::json& params) {
    return console->add_message(target_id, params);
  });
  // This action is itself a coroutine that reads its captures after suspending, so the stored
  // function must outlive the call; `listen` keeps it in its `actions`. Both collectors advance
  // together, which keeps their buckets on the same navigations.
  listeners.emplace_back(
      "Page.frameNavigated",
      [network, console, target_id](const nlohmann::json& params) -> boost::asio::awaitable<void> {
        if (!collector::is_main_frame_navigation(params)) co_return;
        co_await network->new_navigation(target_id);
        co_await console->new_navigation(target_id);
      });
  return listeners;
}

}  // namespace

// A failed discovery is only logged, so the caller then gets a context without pages rather than
// an error.
boost::asio::awaitable<std::expected<BrowserContext, std::string>> BrowserContext::create(
    std::shared_ptr<cdp_client::Browser> browser) {
  BrowserContext context;
  context.browser = std::move(browser);
  context.network_collector = NetworkCollector::create();
  context.console_collector = ConsoleCollector::create();
  co_await context.discover_pages();
  co_return context;
}

boost::asio::awaitable<void> BrowserContext::discover_pages() {
  const cdp_client::BrowserSession browser_session{browser->connection()};
  auto targets = co_await cdp_client::target::get_targets(browser_session);
  if (!targets) {
    common::log::warn(LOG_TARGET, "Failed to discover page targets", {{"error", targets.error().text()}});
    co_return;
  }
  const auto no_params = nlohmann::json::object();
  for (const auto& target : *targets) {
    // Skipping known targets lets discovery run again. Attaching twice would start a second
    // listener for the same page and store its events twice.
    if (target.type != "page" || pages.contains(target.target_id)) continue;
    auto session = co_await browser_session.attach_to_target(target.target_id);
    if (!session) {
      common::log::warn(LOG_TARGET, "Failed to attach to page target",
                        {{"target_id", target.target_id}, {"error", session.error().text()}});
      continue;
    }
    // Failed enables leave the page usable for everything but the collectors.
    for (const char* domain : {"Page.enable", "Runtime.enable", "Network.enable"}) {
      [[maybe_unused]] auto ignored = co_await session->send_command(domain, no_params);
    }
    cdp_client::CdpPage page{*session, target.target_id, target.url};
    // Both collectors must know the page before its listener starts, because they ignore values
    // for targets they have not been given.
    co_await network_collector->add_page(target.target_id);
    co_await console_collector->add_page(target.target_id);
    co_await spawn_event_listeners(*session, target.target_id);
    register_page(std::move(page));
    common::log::info(LOG_TARGET, "Discovered page", {{"target_id", target.target_id}, {"url", target.url}});
  }
}

boost::asio::awaitable<void> BrowserContext::spawn_event_listeners(const cdp_client::CdpSession& session,
                                                                   const std::string& target_id) {
  auto actions = page_listeners(network_collector, console_collector, target_id);
  std::vector<std::string> methods;
  for (const auto& [method, action] : actions) methods.push_back(method);
  // One subscription covers all the methods, so their events come through a single queue. Separate
  // subscriptions would lose the order between a navigation and the messages around it.
  auto events = co_await session.subscribe_events_in_order(std::move(methods));
  const auto executor = co_await boost::asio::this_coro::executor;
  // The task is detached and outlives this call, so it gets the receiver, the session id and the
  // actions by value. An exception ends this page's listener alone, since the completion handler
  // ignores it.
  boost::asio::co_spawn(executor, listen(std::move(events), session.session_id, std::move(actions)),
                        [](std::exception_ptr) {});
}

// Page numbers only grow and are not reused after a removal. Registering a known target again
// replaces its state, so it gets a new number and loses its snapshot. The first page registered
// becomes the selected one; later ones leave the selection alone.
std::uint32_t BrowserContext::register_page(cdp_client::CdpPage page) {
  const std::uint32_t page_id = next_page_id++;
  // Copied first, because `page` is moved into the table on the next line.
  std::string target_id = page.target_id;
  pages.insert_or_assign(target_id, PageState{std::move(page), page_id, std::nullopt});
  if (!selected_target) selected_target = std::move(target_id);
  return page_id;
}

// The table is keyed by target id, so a number is found by scanning. An unknown number leaves the
// selection as it was.
std::expected<void, std::string> BrowserContext::select_page(std::uint32_t page_id) {
  for (const auto& [target_id, state] : pages) {
    if (state.page_id == page_id) {
      selected_target = target_id;
      return {};
    }
  }
  return std::unexpected(fmt::format("No page found with id {}", page_id));
}

// When the selected page goes, the selection falls to whichever page comes first in the table, or
// to none when the table is empty.
void BrowserContext::remove_page(const std::string& target_id) {
  pages.erase(target_id);
  if (selected_target != target_id) return;
  selected_target = pages.empty() ? std::nullopt : std::optional(pages.begin()->first);
}

// The pointers lead into the page table, so they must not be kept past a change to it or past the
// context's lock.
std::vector<const PageState*> BrowserContext::list_pages() const {
  std::vector<const PageState*> states;
  for (const auto& [target_id, state] : pages) states.push_back(&state);
  return states;
}

// Casting const away is sound only while selected_page_mut does nothing but look up; it must not
// start writing.
const PageState* BrowserContext::selected_page() const {
  return const_cast<BrowserContext*>(this)->selected_page_mut();
}

// Null both when nothing is selected and when the selected target is no longer in the table.
PageState* BrowserContext::selected_page_mut() {
  if (!selected_target) return nullptr;
  const auto page = pages.find(*selected_target);
  return page == pages.end() ? nullptr : &page->second;
}

const PageState* BrowserContext::get_page(std::uint32_t page_id) const {
  for (const auto& [target_id, state] : pages)
    if (state.page_id == page_id) return &state;
  return nullptr;
}

// At most one trace result is held: a new one replaces the last.
void BrowserContext::store_trace_result(nlohmann::json result) {
  trace_results.clear();
  trace_results.push_back(std::move(result));
}

}  // namespace browser_tools
