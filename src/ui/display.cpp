#include "ui/display.hpp"

#include <SDL.h>
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <ranges>
#include <string_view>
#include <thread>

namespace corvane_client::ui {
namespace {

constexpr std::chrono::seconds CONNECT_BUDGET{10};
constexpr std::chrono::milliseconds FIRST_PAUSE{50};
constexpr std::chrono::milliseconds LONGEST_PAUSE{1000};

std::string_view environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// Whether SDL failed only because no display driver it tried could connect, which a display still
// starting clears: it then says "{drivers} not available" of the drivers it was asked for. Any
// other failure, an unknown driver asked for among them, would only come again.
bool no_connection_yet(std::string_view reason) {
  const char* asked = SDL_GetHint(SDL_HINT_VIDEODRIVER);  // the user's SDL_VIDEODRIVER wins
  if (asked == nullptr || *asked == '\0' || reason != fmt::format("{} not available", asked)) return false;
  for (const auto name : std::string_view(asked) | std::views::split(',')) {
    const std::string_view driver(name.begin(), name.end());
    const auto is = [&](std::string_view known) {
      return std::ranges::equal(driver, known, {},
                                [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    };
    if (!is("x11") && !is("wayland")) return false;
  }
  return true;
}

}  // namespace

std::optional<NamedDisplay> named_display() {
  const std::string_view x11 = environment("DISPLAY");
  const std::string_view wayland = environment("WAYLAND_DISPLAY");
  if (x11.empty() && wayland.empty()) return std::nullopt;
  if (wayland.empty()) return NamedDisplay{"x11", fmt::format("DISPLAY=\"{}\"", x11)};
  if (x11.empty()) return NamedDisplay{"wayland", fmt::format("WAYLAND_DISPLAY=\"{}\"", wayland)};
  return NamedDisplay{"x11,wayland", fmt::format("DISPLAY=\"{}\" and WAYLAND_DISPLAY=\"{}\"", x11, wayland)};
}

std::expected<void, std::string> start_video(const NamedDisplay& display) {
  const auto give_up = std::chrono::steady_clock::now() + CONNECT_BUDGET;
  auto pause = FIRST_PAUSE;
  for (;;) {
    // A hint, not the environment: Chrome and shell commands must not inherit it. The user's
    // own SDL_VIDEODRIVER still wins over it. SDL_Quit forgets it, so every attempt sets it.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, display.drivers.c_str());
    if (SDL_Init(SDL_INIT_VIDEO) == 0) break;
    const std::string reason = SDL_GetError();
    const bool retry = no_connection_yet(reason);
    SDL_Quit();
    if (!retry) return std::unexpected(fmt::format("the video driver cannot start ({})", reason));
    if (std::chrono::steady_clock::now() + pause > give_up)
      return std::unexpected(fmt::format("the display accepts no connection ({})", reason));
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, LONGEST_PAUSE);
  }
  const std::string_view driver = SDL_GetCurrentVideoDriver();
  if (driver != "x11" && driver != "wayland") {
    SDL_Quit();
    return std::unexpected(fmt::format("the video driver \"{}\" shows no window", driver));
  }
  return {};
}

}  // namespace corvane_client::ui
