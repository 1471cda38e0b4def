/*
 * Opens, selects, navigates, closes and lists pages, and waits for text on one. The context's page
 * table is the shared state: it is read and changed under the lock, and a page enters or leaves it
 * after Chrome has done its part. Navigation runs with the lock released and then checks that its
 * page is still the same one before recording the URL; closing and waiting keep the lock
 * throughout.
 */
#include <browser_tools/dispatcher.hpp>
#include <browser_tools/dispatcher/helpers.hpp>
#include <browser_tools/wait_for.hpp>

#include <cdp_client/target.hpp>

#include <fmt/format.h>

namespace browser_tools {

using namespace dispatcher;

boost::asio::awaitable<std::string> BrowserDispatcher::list_pages() const {
  auto ctx = co_await context->lock();
  const auto pages = ctx->list_pages();
  if (pages.empty()) co_return "No pages open.";
  std::string text;
  for (const PageState* page : pages) {
    const PageState* selected = ctx->selected_page();
    // Compares page ids and allows for no selection, in which case no line carries the mark.
    const bool is_selected = selected && selected->page_id == page->page_id;
    text += fmt::format("Page {}: {}{}\n", page->page_id, page->page.url, is_selected ? " (selected)" : "");
  }
  co_return text;
}

boost::asio::awaitable<std::string> BrowserDispatcher::select_page(params::SelectPageParams p) const {
  auto ctx = co_await context->lock();
  // An id that cannot be selected comes back as an error text.
  if (auto selected = ctx->select_page(p.page_id); !selected)
    co_return fmt::format("Error: {}", selected.error());
  co_return fmt::format("Selected page {}", p.page_id);
}

boost::asio::awaitable<std::string> BrowserDispatcher::new_page(params::NewPageParams p) const {
  const std::string url = p.url.value_or("about:blank");
  auto ctx = co_await context->lock();
  const cdp_client::BrowserSession browser{ctx->browser->connection()};
  // The lock covers creating and attaching, as the connection is reached through the context. If
  // either fails, the function returns before anything is registered.
  auto target_id = co_await cdp_client::target::create_target(browser, url, false);
  if (!target_id) co_return fmt::format("Error creating new page: {}", target_id.error());
  auto session = co_await browser.attach_to_target(*target_id);
  if (!session) co_return fmt::format("Error attaching to new page: {}", session.error());
  ctx.unlock();

  // Without the Page domain Chrome cannot answer the page's JavaScript dialogs.
  co_await session->send_command("Page.enable", nlohmann::json::object());

  // Locks anew to register and select in one go, so no other tool sees the new page registered but
  // not yet selected by this call.
  auto registering = co_await context->lock();
  // Records the URL that was asked for; a redirect is not looked up here.
  const auto page_id = registering->register_page({*session, *target_id, url});
  (void)registering->select_page(page_id);
  co_return fmt::format("Opened new page {} at {}", page_id, url);
}

boost::asio::awaitable<std::string> BrowserDispatcher::navigate_page(params::NavigatePageParams p) const {
  auto ctx = co_await context->lock();
  const PageState* selected = ctx->selected_page();
  if (!selected) co_return std::string(helpers::NO_PAGE_SELECTED);
  // A copy to work on without the lock. What navigate does to its URL does not reach the
  // registered page, so that is written back further down.
  cdp_client::CdpPage page = selected->page;
  const std::uint32_t page_id = selected->page_id;
  // A beforeunload dialog holds the navigation until handle_dialog answers it, and that
  // needs the context.
  ctx.unlock();

  cdp_client::CdpResult<void> moved;
  bool to_url = false;  // history moves and reloads keep the recorded URL
  // Three words are commands and match exactly; any other text, "Back" included, goes to navigate
  // as a URL.
  if (p.url == "back") {
    moved = co_await page.go_back();
  } else if (p.url == "forward") {
    moved = co_await page.go_forward();
  } else if (p.url == "reload") {
    moved = co_await page.reload();
  } else {
    moved = co_await page.navigate(p.url);
    to_url = true;
  }
  if (!moved) co_return fmt::format("Navigation error: {}", moved.error());

  if (to_url) {
    // The page may have been closed, or registered anew, meanwhile.
    auto recording = co_await context->lock();
    // Finding the target is not enough: a page registered anew under the same target has another
    // page id, and its URL must not be overwritten with this one.
    if (const auto state = recording->pages.find(page.target_id);
        state != recording->pages.end() && state->second.page_id == page_id)
      state->second.page.url = page.url;
  }
  co_return fmt::format("Navigated to {}", p.url);
}

boost::asio::awaitable<std::string> BrowserDispatcher::close_page(params::ClosePageParams p) const {
  auto ctx = co_await context->lock();
  const PageState* page = ctx->get_page(p.page_id);
  if (!page) co_return fmt::format("Page {} not found", p.page_id);
  // Copied because remove_page may destroy the page that owns the string while still using it as
  // the key.
  const std::string target_id = page->page.target_id;
  const cdp_client::BrowserSession browser{ctx->browser->connection()};
  // If Chrome refuses, the page stays in the table and can be closed again.
  if (auto closed = co_await cdp_client::target::close_target(browser, target_id); !closed)
    co_return fmt::format("Error closing page: {}", closed.error());
  ctx->remove_page(target_id);
  co_return fmt::format("Closed page {}", p.page_id);
}

boost::asio::awaitable<std::string> BrowserDispatcher::wait_for(params::WaitForParams p) const {
  // The context stays locked for the whole wait.
  auto ctx = co_await context->lock();
  const PageState* selected = ctx->selected_page();
  if (!selected) co_return std::string(helpers::NO_PAGE_SELECTED);
  // The selected page is passed straight from the context, not as a copy, which is sound while the
  // lock keeps others from removing it.
  auto found = co_await wait_for_text(selected->page, p.texts, TimeLimit(p.timeout_ms));
  if (!found) co_return fmt::format("Wait failed: {}", found.error());
  co_return fmt::format("Found text {} on the page", texts_debug_form(p.texts));
}

}  // namespace browser_tools
