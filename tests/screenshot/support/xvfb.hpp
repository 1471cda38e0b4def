#pragma once
#include <xcb/xcb.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "piped_process.hpp"

namespace screenshot_test {

struct Rgb {
  std::uint8_t red, green, blue;
  bool operator==(const Rgb&) const = default;
};

// A rectangle of one colour on the root window.
struct Fill {
  int x, y, width, height;
  Rgb colour;
};

// A private X server, on a free display number unless the arguments name one (":N"), with a
// connection that paints its root window. Without that connection (`painted` false) nothing keeps
// a server that may reset (no -noreset) from resetting each time its last client leaves.
class Xvfb {
 public:
  Xvfb(int width, int height, int depth, const std::vector<std::string>& extra_arguments = {},
       bool painted = true);
  ~Xvfb();
  const std::string& display() const { return display_; }
  // Makes the fills, in order, the root window's background.
  void paint(const std::vector<Fill>& fills);
  // Sets the root window's resource database (RESOURCE_MANAGER), as xrdb would.
  void set_resources(const std::string& resources);

 private:
  std::unique_ptr<corvane_test::PipedProcess> server_;
  std::string display_;
  xcb_connection_t* connection_ = nullptr;
};

}  // namespace screenshot_test
