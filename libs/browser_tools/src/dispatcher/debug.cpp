// Placeholder handlers, replaced as each tool is built.
#include <browser_tools/dispatcher.hpp>
#include <browser_tools/dispatcher/helpers.hpp>

namespace browser_tools {

using namespace dispatcher;

boost::asio::awaitable<std::string> BrowserDispatcher::evaluate_script(params::EvaluateScriptParams) const {
  co_return "evaluate_script is not built yet";
}

boost::asio::awaitable<nlohmann::json> BrowserDispatcher::take_screenshot(params::TakeScreenshotParams) const {
  co_return helpers::text("take_screenshot is not built yet");
}

boost::asio::awaitable<std::string> BrowserDispatcher::take_snapshot(params::TakeSnapshotParams) const {
  co_return "take_snapshot is not built yet";
}

}  // namespace browser_tools
