/*
 * Answers the JavaScript dialog of the selected page. The page handle is copied under the context
 * lock, the lock is let go, and one DevTools command carries the choice.
 */
#include <browser_tools/dispatcher.hpp>
#include <browser_tools/dispatcher/helpers.hpp>

#include <fmt/format.h>

namespace browser_tools {

using namespace dispatcher;

boost::asio::awaitable<std::string> BrowserDispatcher::handle_dialog(params::HandleDialogParams p) const {
  const auto page = co_await helpers::selected_page_handle(*context);
  if (!page) co_return std::string(helpers::NO_PAGE_SELECTED);
  nlohmann::json command = {{"accept", p.accept}};
  // The prompt text is sent even when dismissing; without one the key is left out altogether.
  if (p.text) command["promptText"] = *p.text;
  // Whether a dialog is open is Chrome's to say.
  if (auto handled = co_await page->session.send_command("Page.handleJavaScriptDialog", command); !handled)
    co_return fmt::format("Dialog handling error: {}", handled.error());
  co_return p.accept ? "Dialog accepted." : "Dialog dismissed.";
}

}  // namespace browser_tools
