/*
 * Loads, removes and triggers browser extensions through commands sent on the browser session
 * rather than on a page's session. The id that loading returns is what the other two calls take.
 */
#include "cdp_client/extensions.hpp"

#include "json_read.hpp"
#include "send_void.hpp"

namespace cdp_client::extensions {

CdpTask<std::string> load_unpacked(BrowserSession browser, std::string path) {
  nlohmann::json params = {{"path", std::move(path)}};
  auto result = co_await browser.send_command("Extensions.loadUnpacked", std::move(params));
  if (!result) co_return std::unexpected(std::move(result.error()));
  auto* id = detail::text_member(*result, "id");
  // A reply without a text "id" still counts as success and gives an empty string, so callers have
  // to test for that themselves.
  co_return id ? *id : std::string();
}

CdpTask<void> uninstall(BrowserSession browser, std::string id) {
  return detail::send_void(std::move(browser), "Extensions.uninstall", {{"id", std::move(id)}});
}

CdpTask<void> trigger_action(BrowserSession browser, std::string id, std::string target_id) {
  return detail::send_void(std::move(browser), "Extensions.triggerAction",
                           {{"id", std::move(id)}, {"targetId", std::move(target_id)}});
}

}  // namespace cdp_client::extensions
