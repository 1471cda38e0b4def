#include "tools/screenshot/screens.hpp"

#include <fmt/format.h>
#include <xcb/randr.h>

#include <algorithm>
#include <charconv>
#include <string_view>

#include "tools/screenshot/x11_connection.hpp"

namespace corvane_client::tools::screenshot {
namespace {

// Desktop pixels per X pixel: the Xft.dpi resource that desktops set for scaled displays,
// over the 96 dpi of an unscaled one; 1 when it is not set.
double scale_factor(const X11Connection& x11) {
  auto reply = take_reply(
      xcb_get_property_reply(x11.get(),
                             xcb_get_property(x11.get(), 0, x11.screen().root, XCB_ATOM_RESOURCE_MANAGER,
                                              XCB_ATOM_STRING, 0, 1 << 20),
                             nullptr));
  if (!reply) return 1.0;
  const std::string_view resources(static_cast<const char*>(xcb_get_property_value(reply.get())),
                                   xcb_get_property_value_length(reply.get()));
  constexpr std::string_view KEY = "Xft.dpi:";
  for (std::size_t start = 0; start < resources.size();) {
    std::size_t end = resources.find('\n', start);
    if (end == std::string_view::npos) end = resources.size();
    std::string_view line = resources.substr(start, end - start);
    start = end + 1;
    if (!line.starts_with(KEY)) continue;
    line.remove_prefix(KEY.size());
    line.remove_prefix(std::min(line.find_first_not_of(" \t"), line.size()));
    double dpi = 0;
    if (std::from_chars(line.data(), line.data() + line.size(), dpi).ec == std::errc{} && dpi > 0)
      return dpi / 96.0;
  }
  return 1.0;
}

}  // namespace

std::expected<std::vector<Screen>, std::string> list_screens() {
  auto x11 = X11Connection::open();
  if (!x11) return std::unexpected(x11.error());
  xcb_connection_t* connection = x11->get();

  const auto* randr = xcb_get_extension_data(connection, &xcb_randr_id);
  if (randr == nullptr || !randr->present)
    return std::unexpected(std::string("the X server has no RandR extension"));
  xcb_generic_error_t* error = nullptr;
  auto version = take_reply(
      xcb_randr_query_version_reply(connection, xcb_randr_query_version(connection, 1, 5), &error));
  if (!version) return std::unexpected("RandR version query failed: " + describe_x_error(error));
  if (version->major_version < 1 || (version->major_version == 1 && version->minor_version < 5))
    return std::unexpected(fmt::format("the X server's RandR {}.{} cannot list monitors (1.5 needed)",
                                       version->major_version, version->minor_version));

  auto monitors = take_reply(xcb_randr_get_monitors_reply(
      connection, xcb_randr_get_monitors(connection, x11->screen().root, 1), &error));
  if (!monitors) return std::unexpected("RandR monitor query failed: " + describe_x_error(error));

  const double scale = scale_factor(*x11);
  std::vector<Screen> screens;
  for (auto it = xcb_randr_get_monitors_monitors_iterator(monitors.get()); it.rem > 0;
       xcb_randr_monitor_info_next(&it))
    screens.push_back({it.data->x, it.data->y, it.data->width, it.data->height, scale});
  return screens;
}

}  // namespace corvane_client::tools::screenshot
