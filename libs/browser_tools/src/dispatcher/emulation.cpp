/*
 * Applies emulation settings to the selected page and reports the outcome as text. Both handlers
 * copy the page handle under the context lock and send their DevTools commands after it is
 * released, so a slow answer does not block other tools. emulate takes optional settings one at a
 * time and gathers a success or error line for each, while resize_page makes a single change and
 * answers with its outcome alone.
 */
#include <browser_tools/dispatcher.hpp>
#include <browser_tools/dispatcher/helpers.hpp>
#include <browser_tools/utils/number_text.hpp>

#include <cdp_client/emulation.hpp>
#include <cdp_client/network.hpp>

#include <fmt/format.h>

#include <string_view>

namespace browser_tools {

using namespace dispatcher;

namespace {

// The fields stand in the order in which emulate passes them on, and network_preset fills them by
// position, so a reordering here must be followed there.
struct NetworkPreset {
  bool offline;
  double latency;
  double download_throughput;
  double upload_throughput;
};

// Names compare exactly; any other text turns throttling off (-1 throughput).
NetworkPreset network_preset(std::string_view name) {
  // Latency is in milliseconds and throughput in bytes per second, the units of the DevTools
  // command. "Fast 3G" thus allows 180000 * 8 = 1.44 Mbit/s down and 84375 * 8 = 675 kbit/s up.
  if (name == "Offline") return {true, 0, 0, 0};
  if (name == "Slow 3G") return {false, 2000, 50000, 50000};
  if (name == "Fast 3G") return {false, 563, 180000, 84375};
  return {false, 0, -1, -1};
}

// One result line: the success line, or the error line with the DevTools error's text.
std::string step_line(const cdp_client::CdpResult<void>& result, std::string success,
                      std::string_view error_prefix) {
  // The caller builds the success text before the outcome is known; on failure it is dropped, and
  // error() is read in that case alone.
  return result ? std::move(success) : fmt::format("{}: {}", error_prefix, result.error());
}

}  // namespace

boost::asio::awaitable<std::string> BrowserDispatcher::emulate(params::EmulateParams p) const {
  const auto page = co_await helpers::selected_page_handle(*context);
  if (!page) co_return std::string(helpers::NO_PAGE_SELECTED);
  // Refers into the local page copy, which lives as long as this coroutine. Selecting another page
  // meanwhile does not redirect the remaining steps.
  const cdp_client::CdpSession& session = page->session;

  // Each step runs after the previous one answered; a failed step does not stop the others.
  // Commands are made and awaited in separate statements (g++ 12's coroutine rules, docs/architecture.md).
  std::vector<std::string> lines;
  if (p.network) {
    const NetworkPreset preset = network_preset(*p.network);
    auto sent = cdp_client::network::emulate_network_conditions(
        session, preset.offline, preset.latency, preset.download_throughput, preset.upload_throughput);
    // The awaitable can be moved but not copied, and awaiting uses it up, hence the move.
    const auto result = co_await std::move(sent);
    lines.push_back(step_line(result, fmt::format("Network: {}", *p.network), "Network error"));
  }
  if (p.cpu_throttling_rate) {
    auto sent = cdp_client::emulation::set_cpu_throttling_rate(session, *p.cpu_throttling_rate);
    const auto result = co_await std::move(sent);
    lines.push_back(step_line(result,
                              fmt::format("CPU throttling: {}x", utils::plain_number(*p.cpu_throttling_rate)),
                              "CPU error"));
  }
  // A position needs both halves: latitude without longitude sends nothing and adds no line.
  if (p.latitude && p.longitude) {
    auto sent =
        cdp_client::emulation::set_geolocation_override(session, *p.latitude, *p.longitude, std::nullopt);
    const auto result = co_await std::move(sent);
    lines.push_back(step_line(result,
                              fmt::format("Geolocation: ({}, {})", utils::plain_number(*p.latitude),
                                          utils::plain_number(*p.longitude)),
                              "Geolocation error"));
  }
  // Width and height also count as a pair, and the last two arguments match those of resize_page.
  if (p.viewport_width && p.viewport_height) {
    auto sent = cdp_client::emulation::set_device_metrics_override(session, *p.viewport_width,
                                                                   *p.viewport_height, 1.0, false);
    const auto result = co_await std::move(sent);
    lines.push_back(step_line(result, fmt::format("Viewport: {}x{}", *p.viewport_width, *p.viewport_height),
                              "Viewport error"));
  }
  // The value is handed on as given, with no check here against a list of known schemes.
  if (p.color_scheme) {
    auto sent = cdp_client::emulation::set_emulated_media(
        session, {{std::string("prefers-color-scheme"), *p.color_scheme}});
    const auto result = co_await std::move(sent);
    lines.push_back(
        step_line(result, fmt::format("Color scheme: {}", *p.color_scheme), "Color scheme error"));
  }
  // `device` is accepted and has no effect.
  if (lines.empty()) co_return "No emulation parameters provided.";
  // The heading appears even if the steps failed. With network "Offline" and a viewport of 800 by
  // 600 both accepted, the answer is three lines: the heading, "Network: Offline" and "Viewport:
  // 800x600".
  co_return fmt::format("Applied emulation:\n{}", fmt::join(lines, "\n"));
}

boost::asio::awaitable<std::string> BrowserDispatcher::resize_page(params::ResizePageParams p) const {
  const auto page = co_await helpers::selected_page_handle(*context);
  if (!page) co_return std::string(helpers::NO_PAGE_SELECTED);
  auto sent =
      cdp_client::emulation::set_device_metrics_override(page->session, p.width, p.height, 1.0, false);
  const auto result = co_await std::move(sent);
  if (!result) co_return fmt::format("Resize error: {}", result.error());
  co_return fmt::format("Resized to {}x{}", p.width, p.height);
}

}  // namespace browser_tools
