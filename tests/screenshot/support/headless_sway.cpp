/*
 * Starts sway with a generated configuration and waits until it can be captured. The constructor
 * writes the background and configuration, launches sway, finds its socket by listing the runtime
 * directory, then calls grim() until the background shows. grim() relies on the socket name found
 * on the way, so the two waits cannot be swapped.
 */
#include "support/headless_sway.hpp"

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace screenshot_test {
namespace {

namespace fs = std::filesystem;
// Must equal the ids passed to setpriv below, or sway would not own its runtime directory.
constexpr uid_t NOBODY = 65534;

// Polls for what a starting compositor will soon have ready; gives up after twenty seconds.
template <class Ready>
void wait_for(const std::string& what, const Ready& ready) {
  // 400 attempts 50 ms apart; the time ready() itself takes comes on top.
  for (int attempt = 0; attempt < 400; ++attempt) {
    if (ready()) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  throw std::runtime_error("sway did not get ready: " + what);
}

}  // namespace

HeadlessSway::HeadlessSway(std::uint32_t width, std::uint32_t height, const Picture& background) {
  const std::string background_path = runtime_dir_ + "/background.png";
  write_png(background_path, background);
  std::ofstream(runtime_dir_ + "/config") << "xwayland disable\n"
                                          << "output HEADLESS-1 mode " << width << "x" << height
                                          << " position 0 0 bg " << background_path << " stretch\n";

  std::vector<std::string> argv = {"sway", "-c", runtime_dir_ + "/config"};
  // Done after both files are written, so that they change owner along with the directory.
  if (geteuid() == 0) {
    for (const auto& entry : fs::recursive_directory_iterator(runtime_dir_))
      (void)!chown(entry.path().c_str(), NOBODY, NOBODY);
    (void)!chown(runtime_dir_.c_str(), NOBODY, NOBODY);
    argv.insert(argv.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  }
  sway_ = std::make_unique<corvane_test::PipedProcess>(
      argv, corvane_test::PipedProcess::Options{
                {"XDG_RUNTIME_DIR=" + runtime_dir_, "HOME=" + runtime_dir_, "WLR_BACKENDS=headless",
                 "WLR_LIBINPUT_NO_DEVICES=1", "WLR_RENDERER=pixman", "WAYLAND_DISPLAY=", "DISPLAY="},
                runtime_dir_ + "/sway.log"});

  wait_for("its Wayland socket", [&] {
    for (const auto& entry : fs::directory_iterator(runtime_dir_)) {
      const std::string name = entry.path().filename();
      // A lock file such as wayland-1.lock lies beside the socket wayland-1 and must not be taken
      // for it.
      if (name.starts_with("wayland-") && !name.ends_with(".lock")) wayland_display_ = name;
    }
    return !wayland_display_.empty();
  });
  // swaybg draws the background a moment after the output appears.
  const std::uint32_t x = width / 2 + 3, y = height / 2 + 5;
  // An exception from grim() counts as not ready yet. The probe lies just off the centre, at (963,
  // 545) for 1920x1080, and is looked up at the same place in the background, which must therefore
  // have the output's size.
  wait_for("its background", [&] {
    try {
      return grim().at(x, y) == background.at(x, y);
    } catch (const std::exception&) { return false; }
  });
}

// Members are destroyed in reverse order of declaration, so sway_ has to stay declared after
// runtime_directory_.
HeadlessSway::~HeadlessSway() = default;  // sway ends before its runtime directory goes

Picture HeadlessSway::grim(const std::string& geometry) const {
  const std::string file = runtime_dir_ + "/grim-" + std::to_string(getpid()) + ".png";
  std::vector<std::string> argv = {"grim"};
  if (!geometry.empty()) argv.insert(argv.end(), {"-g", geometry});
  argv.push_back(file);
  corvane_test::run_program(argv,
                            {{"XDG_RUNTIME_DIR=" + runtime_dir_, "WAYLAND_DISPLAY=" + wayland_display_}, ""});
  Picture picture = read_png(file);
  fs::remove(file);
  return picture;
}

}  // namespace screenshot_test
