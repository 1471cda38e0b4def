#pragma once
// Where a process stands, read from /proc: for tests that check that no child is left behind,
// running or as a zombie.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

namespace corvane_test {

// The state letter of /proc/<pid>/stat ('Z' for a zombie), or nothing once the pid is gone.
inline std::optional<char> process_state(pid_t pid) {
  std::ifstream in(std::filesystem::path("/proc") / std::to_string(pid) / "stat");
  std::string stat;  // pid (comm) state ...
  if (!std::getline(in, stat) || stat.rfind(')') == std::string::npos) return std::nullopt;
  return stat.at(stat.rfind(')') + 2);
}

// Waits until `pid` is gone, or also until it is a zombie when `zombie_counts`; false if it
// is still there after `limit` (a guard against hanging, not a measure of speed).
inline bool process_ends(pid_t pid, bool zombie_counts = false,
                         std::chrono::seconds limit = std::chrono::seconds(60)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto state = process_state(pid);
    if (!state || (zombie_counts && *state == 'Z')) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace corvane_test
