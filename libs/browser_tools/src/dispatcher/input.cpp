// Placeholder handlers, replaced as each tool is built.
#include <browser_tools/dispatcher.hpp>
#include <browser_tools/dispatcher/helpers.hpp>

namespace browser_tools {

using namespace dispatcher;

boost::asio::awaitable<std::string> BrowserDispatcher::click(params::ClickParams) const {
  co_return "click is not built yet";
}

boost::asio::awaitable<std::string> BrowserDispatcher::click_at(params::ClickAtParams) const {
  co_return "click_at is not built yet";
}

boost::asio::awaitable<std::string> BrowserDispatcher::drag(params::DragParams) const {
  co_return "drag is not built yet";
}

boost::asio::awaitable<std::string> BrowserDispatcher::fill(params::FillParams) const {
  co_return "fill is not built yet";
}

boost::asio::awaitable<std::string> BrowserDispatcher::fill_form(params::FillFormParams) const {
  co_return "fill_form is not built yet";
}

boost::asio::awaitable<std::string> BrowserDispatcher::hover(params::HoverParams) const {
  co_return "hover is not built yet";
}

boost::asio::awaitable<std::string> BrowserDispatcher::press_key(params::PressKeyParams) const {
  co_return "press_key is not built yet";
}

boost::asio::awaitable<std::string> BrowserDispatcher::type_text(params::TypeTextParams) const {
  co_return "type_text is not built yet";
}

boost::asio::awaitable<std::string> BrowserDispatcher::upload_file(params::UploadFileParams) const {
  co_return "upload_file is not built yet";
}

}  // namespace browser_tools
