// Start-up: logging, Chrome detection, the shared state, the session thread, then the window.
// The process ends with the window: status 1 when a display is named but cannot show it.
#include "grpc/session.hpp"
#include "logging.hpp"
#include "runtime.hpp"
#include "state.hpp"
#include "tools/browser.hpp"
#include "ui/status_window.hpp"

#include "common/closed_pipes.hpp"
#include "common/heap_limits.hpp"
#include "common/log.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

using namespace corvane_client;

namespace {

constexpr std::string_view LOG_TARGET = "corvane_client";

// Owns the runtime and drives the reconnect loop on this thread for as long as the process lives.
void session_thread(state::StateHandle shared) {
  std::unique_ptr<Runtime> runtime;
  try {
    runtime = std::make_unique<Runtime>();
  } catch (const std::exception& e) {
    fmt::print(stderr, "[runtime] cannot create the asynchronous runtime: {}\n", e.what());
    return;
  }
  grpc::run(shared, runtime->executor());
}

}  // namespace

int main(int argc, char** argv) {
  common::heap_limits::keep_little_free_memory();
  common::closed_pipes::fail_writes_with_epipe();
  init_logging();
  tools::BROWSER = std::make_unique<tools::browser::BrowserManager>(tools::browser::BrowserManager::create());

  auto shared = state::make_state();
  {
    auto guard = state::lock_state(shared);
    guard.state.browser_available = tools::BROWSER && tools::BROWSER->chrome_path().has_value();
    if (argc > 1) guard.state.server_url = argv[1];
  }

  try {
    std::thread(session_thread, shared).detach();
  } catch (const std::system_error& e) {
    fmt::print(stderr, "cannot spawn the session thread: {}\n", e.what());
    return EXIT_FAILURE;
  }

  const auto window = ui::run_status_window(shared);
  if (!window) common::log::error(LOG_TARGET, window.error());
  // Chrome's DevTools port must not stay open after the client: a polite stop first, while the
  // kernel kills whatever Chrome is still starting when the process ends.
  if (tools::BROWSER) tools::BROWSER->end_chrome();
  // The session thread and its tasks end with the process; skip static destruction under their feet.
  std::fflush(nullptr);
  std::_Exit(window ? EXIT_SUCCESS : EXIT_FAILURE);
}
