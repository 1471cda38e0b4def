#pragma once
#include <memory>
#include <string>

#include "piped_process.hpp"
#include "scratch_directory.hpp"
#include "support/decoded_output.hpp"

namespace screenshot_test {

// sway on the headless backend with one output of the given size showing a background picture,
// in a runtime directory of its own. sway refuses to run as root, so under root it runs as
// "nobody".
class HeadlessSway {
 public:
  HeadlessSway(std::uint32_t width, std::uint32_t height, const Picture& background);
  ~HeadlessSway();
  const std::string& runtime_dir() const { return runtime_dir_; }
  const std::string& wayland_display() const { return wayland_display_; }
  // What grim captures of the output, or of the area "x,y wxh" when given.
  Picture grim(const std::string& geometry = "") const;

 private:
  corvane_test::ScratchDirectory runtime_directory_{"screenshot-sway-"};
  std::string runtime_dir_ = runtime_directory_.path().string();
  std::string wayland_display_;
  std::unique_ptr<corvane_test::PipedProcess> sway_;
};

}  // namespace screenshot_test
