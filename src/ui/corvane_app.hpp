#pragma once
// What the status window shows: built anew every frame from a snapshot of the shared state.

#include "state.hpp"

#include <chrono>
#include <string>
#include <string_view>

struct ImFont;

namespace corvane_client::ui {

inline constexpr std::string_view APP_NAME = "Corvane Client";
inline constexpr std::chrono::milliseconds REPAINT_INTERVAL{500};

// The toolkit's text styles; a null font means the built-in one.
struct Fonts {
  ImFont* heading = nullptr;
  ImFont* small = nullptr;
  ImFont* pin = nullptr;  // monospace, size 48
};

class CorvaneApp {
 public:
  explicit CorvaneApp(state::StateHandle shared) : shared_(std::move(shared)) {}
  // Draws the whole window inside the current frame; true while the spinner needs more frames.
  bool update(const Fonts& fonts) const;

 private:
  state::StateHandle shared_;
};

// A six-byte PIN split after its third byte ("123 456") when that falls between characters.
std::string format_pin(std::string_view pin);

}  // namespace corvane_client::ui
