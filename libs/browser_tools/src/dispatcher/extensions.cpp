/*
 * Installs, removes, reloads and triggers browser extensions, keeping the context's registry in
 * step with what Chrome has confirmed. The handlers take what they need from the context under a
 * short lock, talk to Chrome without it, and lock again if the registry must change. Since Chrome
 * answers first, a failed command returns before the registry is touched.
 */
#include <browser_tools/dispatcher.hpp>
#include <browser_tools/dispatcher/helpers.hpp>

#include <cdp_client/extensions.hpp>

#include <fmt/format.h>

namespace browser_tools {

using namespace dispatcher;

// Extension commands go to the browser itself, not to a page. The registry is reached only
// under the context lock; a manifest that cannot be read just leaves the extension out of it.
// Each command is made and awaited in separate statements (g++ 12's coroutine rules, docs/architecture.md).

namespace {

// Reads the context directly, so the caller must already hold the lock. It serves handlers that
// need more than the session from the same locked look.
cdp_client::BrowserSession browser_session(const BrowserContext& context) {
  return cdp_client::BrowserSession{context.browser->connection()};
}

// Takes the lock itself and drops it on return. A caller already holding it must use the other
// overload, or it would wait for its own lock.
boost::asio::awaitable<cdp_client::BrowserSession> browser_session(Locked<BrowserContext>& context) {
  auto ctx = co_await context.lock();
  co_return browser_session(*ctx);
}

}  // namespace

boost::asio::awaitable<std::string> BrowserDispatcher::install_extension(
    params::InstallExtensionParams p) const {
  const auto browser = co_await browser_session(*context);
  auto load = cdp_client::extensions::load_unpacked(browser, p.path);
  const auto id = co_await std::move(load);
  if (!id) co_return fmt::format("Install error: {}", id.error());
  // Registration is awaited with the lock held, because it works on the registry until it
  // finishes.
  auto ctx = co_await context->lock();
  auto registration = ctx->extension_registry.register_extension(*id, p.path);
  co_await std::move(registration);
  co_return fmt::format("Extension installed with ID: {}", *id);
}

boost::asio::awaitable<std::string> BrowserDispatcher::uninstall_extension(
    params::UninstallExtensionParams p) const {
  const auto browser = co_await browser_session(*context);
  auto uninstall = cdp_client::extensions::uninstall(browser, p.id);
  const auto removed = co_await std::move(uninstall);
  // On failure the entry stays, so the extension is still listed and can be uninstalled again.
  if (!removed) co_return fmt::format("Uninstall error: {}", removed.error());
  auto ctx = co_await context->lock();
  ctx->extension_registry.remove(p.id);
  co_return fmt::format("Extension '{}' uninstalled", p.id);
}

boost::asio::awaitable<std::string> BrowserDispatcher::reload_extension(
    params::ReloadExtensionParams p) const {
  auto ctx = co_await context->lock();
  const InstalledExtension* extension = ctx->extension_registry.get(p.id);
  if (!extension) co_return fmt::format("Extension '{}' not found", p.id);
  // Copied before unlocking, since the pointer leads into the registry, which other tools may
  // change once the lock is free.
  const std::string path = extension->path.string();
  const auto browser = browser_session(*ctx);
  ctx.unlock();

  // Chrome may have dropped the extension already: loading it again is what matters.
  auto uninstall = cdp_client::extensions::uninstall(browser, p.id);
  co_await std::move(uninstall);
  auto load = cdp_client::extensions::load_unpacked(browser, path);
  const auto new_id = co_await std::move(load);
  // The old entry is still registered at this point, so its path remains available for another
  // reload under the same ID.
  if (!new_id) co_return fmt::format("Reload error: {}", new_id.error());
  ctx = co_await context->lock();
  // Removal comes before registration because Chrome may give the same ID again; in the other
  // order the fresh entry would be the one erased.
  ctx->extension_registry.remove(p.id);
  auto registration = ctx->extension_registry.register_extension(*new_id, path);
  co_await std::move(registration);
  co_return fmt::format("Extension reloaded (new ID: {})", *new_id);
}

boost::asio::awaitable<std::string> BrowserDispatcher::trigger_extension_action(
    params::TriggerExtensionActionParams p) const {
  auto ctx = co_await context->lock();
  const PageState* page = ctx->selected_page();
  if (!page) co_return std::string(helpers::NO_PAGE_SELECTED);
  // The action is aimed at the page selected now; a later change of selection does not affect it.
  const std::string target_id = page->page.target_id;
  const auto browser = browser_session(*ctx);
  ctx.unlock();
  auto trigger = cdp_client::extensions::trigger_action(browser, p.id, target_id);
  const auto triggered = co_await std::move(trigger);
  if (!triggered) co_return fmt::format("Trigger error: {}", triggered.error());
  co_return fmt::format("Extension '{}' action triggered", p.id);
}

}  // namespace browser_tools
