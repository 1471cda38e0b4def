#pragma once
// The native status window: opened once on the main thread, runs until the user closes it.

#include "state.hpp"

#include <expected>
#include <string>

namespace corvane_client::ui {

// Blocks until the window is closed; an error when it cannot be opened.
std::expected<void, std::string> run_status_window(state::StateHandle shared);

}  // namespace corvane_client::ui
