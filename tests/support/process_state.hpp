#pragma once
// Where a process stands, read from /proc: for tests that check that no child is left behind,
// running or as a zombie.

#include "eventually.hpp"

#include <sys/types.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace corvane_test {

// The state letter of /proc/<pid>/stat ('Z' for a zombie), or nothing once the pid is gone.
inline std::optional<char> process_state(pid_t pid) {
  std::ifstream in(std::filesystem::path("/proc") / std::to_string(pid) / "stat");
  std::string stat;  // pid (comm) state ...
  if (!std::getline(in, stat) || stat.rfind(')') == std::string::npos) return std::nullopt;
  return stat.at(stat.rfind(')') + 2);
}

// Waits until `pid` is gone, or also until it is a zombie when `zombie_counts`.
inline bool process_ends(pid_t pid, bool zombie_counts = false) {
  return eventually([&] {
    const auto state = process_state(pid);
    return !state || (zombie_counts && *state == 'Z');
  });
}

// The live members of process group `group` (zombies left out: they hold nothing open).
inline std::vector<pid_t> live_group_members(pid_t group) {
  std::vector<pid_t> members;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const auto name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;  // not a process
    std::ifstream in(entry.path() / "stat");
    std::string stat;  // pid (comm) state ppid pgrp ...
    if (!std::getline(in, stat) || stat.rfind(')') == std::string::npos) continue;
    std::istringstream rest(stat.substr(stat.rfind(')') + 2));
    char state;
    pid_t parent, pgrp;
    if (rest >> state >> parent >> pgrp && pgrp == group && state != 'Z') members.push_back(std::stoi(name));
  }
  return members;
}

}  // namespace corvane_test
