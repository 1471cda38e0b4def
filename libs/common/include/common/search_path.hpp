#pragma once
// Finding a program along PATH, and only there: a program in the working directory runs only
// when PATH names that directory.

#include <filesystem>
#include <optional>
#include <string_view>

namespace common {

// The first regular file named `name` that we may execute in a directory of PATH, the way a
// shell finds a command. An empty entry names the working directory, as for the shell, and
// gives "./name". With PATH unset the system's default search path is used, as exec does.
std::optional<std::filesystem::path> find_on_search_path(std::string_view name);

}  // namespace common
