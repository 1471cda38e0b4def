#pragma once
// Reads the client's status window off the X server: finds the window of a process by its
// _NET_WM_PID, raises it above whatever else is mapped, and counts the pixels of the colours
// that tell the connection states apart; and closes it as its close button would.

#include <xcb/xcb.h>

#include <sys/types.h>

#include <optional>
#include <utility>

namespace corvane_e2e {

struct WindowColours {
  int red = 0;     // 220, 80, 80: the disconnected line
  int amber = 0;   // 255, 200, 50: the waiting line
  int green = 0;   // 100, 220, 100: the session-active line and the browser line
  int bright = 0;  // near-white: the heading, and the large PIN when one is shown
};

class StatusWindowProbe {
 public:
  // On `display`, or the one DISPLAY names. The probe is a client of that X server while it lives.
  explicit StatusWindowProbe(pid_t pid, const char* display = nullptr);
  ~StatusWindowProbe();
  StatusWindowProbe(const StatusWindowProbe&) = delete;
  StatusWindowProbe& operator=(const StatusWindowProbe&) = delete;

  // The colours shown now; nothing while the window is not (yet) mapped.
  std::optional<WindowColours> colours();
  // Inner size of the window, once found.
  std::optional<std::pair<int, int>> size();
  // Asks the window to close, as its close button does; false while it is not (yet) mapped.
  bool close();

 private:
  std::optional<xcb_window_t> find_window();
  pid_t pid_;
  xcb_connection_t* connection_ = nullptr;
  xcb_window_t root_ = 0;
  std::optional<xcb_window_t> window_;
};

}  // namespace corvane_e2e
