/*
 * Installs an empty SIGPIPE handler, so a write to a closed pipe fails with EPIPE instead of
 * ending the process.
 */
#include "common/closed_pipes.hpp"

#include <csignal>

namespace common::closed_pipes {

void fail_writes_with_epipe() {
  struct sigaction action {};
  action.sa_handler = [](int) {};
  action.sa_flags = SA_RESTART;
  ::sigemptyset(&action.sa_mask);
  ::sigaction(SIGPIPE, &action, nullptr);
}

}  // namespace common::closed_pipes
