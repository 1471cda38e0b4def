#pragma once
// The desktop display the status window goes to, as the environment names it, and the toolkit's
// video started on it.

#include <expected>
#include <optional>
#include <string>

namespace corvane_client::ui {

struct NamedDisplay {
  // The toolkit's video drivers for it, in the toolkit's order: "x11", "wayland" or both.
  std::string drivers;
  // How a message names it, for example DISPLAY=":1".
  std::string description;
};

// Nothing when neither DISPLAY nor WAYLAND_DISPLAY names a display.
std::optional<NamedDisplay> named_display();

// Starts the toolkit's video on the named display, and never on an invisible stand-in. A display
// that accepts no connection yet (an X server still starting, or resetting because its last
// client left) is tried again with a growing pause, for about ten seconds in all; any other
// failure ends the start at once.
std::expected<void, std::string> start_video(const NamedDisplay& display);

}  // namespace corvane_client::ui
