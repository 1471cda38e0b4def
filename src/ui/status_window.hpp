#pragma once
// The native status window: opened once on the main thread, runs until the user closes it.

#include "state.hpp"

#include <expected>
#include <string>

namespace corvane_client::ui {

enum class WindowEnd {
  closed,      // by the user
  no_display,  // the environment names no display to show it on
};

// Blocks until the window is closed. The error is a line that names the display and why the
// window cannot be shown on it.
std::expected<WindowEnd, std::string> run_status_window(state::StateHandle shared);

}  // namespace corvane_client::ui
