/*
 * Runs the client binary in a temporary directory with an environment built from scratch, and
 * observes it from outside. The constructor prepares directory, environment and output files
 * before it spawns the process. From then on running() collects the exit status with waitpid and
 * stores it in exit_status_, which wait_exit and the destructor rely on. Output is read back from
 * the files and children are found through /proc, so neither needs the client's cooperation.
 */
#include "client_process.hpp"

#include <fmt/format.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

namespace corvane_test {
namespace fs = std::filesystem;

// Exactly "1" counts; unset, empty or "true" means no.
bool full_tests_enabled() {
  const char* value = std::getenv("CORVANE_FULL_TESTS");
  return value && std::string_view(value) == "1";
}

namespace {

// Empty entries are kept: "/a::/b" gives "/a", "" and "/b".
std::vector<std::string> split_path(std::string_view path) {
  std::vector<std::string> dirs;
  for (std::size_t from = 0;;) {
    const auto colon = path.find(':', from);
    // At the last entry colon is npos, and substr cuts the oversized length down to the end of the
    // string.
    dirs.emplace_back(path.substr(from, colon - from));
    if (colon == std::string_view::npos) return dirs;
    from = colon + 1;
  }
}

std::string join(const std::vector<std::string>& dirs) {
  std::string joined;
  for (const auto& dir : dirs) joined += (joined.empty() ? "" : ":") + dir;
  return joined;
}

std::string inherited_path() {
  const char* path = std::getenv("PATH");
  return path ? path : "/usr/bin:/bin";
}

// Searches the tests' own PATH in order and takes the first hit; a missing tool stops the client
// from being started.
fs::path find_program(std::string_view name) {
  for (const auto& dir : split_path(inherited_path())) {
    const auto candidate = fs::path(dir) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  throw std::runtime_error(fmt::format("{} is not on PATH", name));
}

// The search path the client gets: the tests' own (where the test `chromium` wrapper comes
// first), or a private folder holding only what the local tools and the tests' commands need.
std::string client_path(const ClientProcess::Options& options, const fs::path& directory) {
  // In this case lighthouse_on_path has no effect, since the private folder is the whole PATH.
  // Creating a link that exists would throw, so this runs once per directory.
  if (!options.chrome_on_path) {
    const auto bin = directory / "bin";
    fs::create_directories(bin);
    for (auto name : {"sh", "rg", "uname", "sleep", "cat", "touch"})
      fs::create_symlink(find_program(name), bin / name);
    return bin.string();
  }
  auto dirs = split_path(inherited_path());
  // Drops a folder with node_modules anywhere in its path: "/w/node_modules/.bin:/usr/bin" becomes
  // "/usr/bin".
  if (!options.lighthouse_on_path)
    std::erase_if(dirs, [](const std::string& dir) { return dir.find("node_modules") != std::string::npos; });
  return join(dirs);
}

// Nothing passes from the tests' environment except DISPLAY and what client_path takes from PATH;
// a variable the client needs beyond these must be listed here or in the options.
std::vector<std::string> client_environment(const ClientProcess::Options& options,
                                            const fs::path& directory) {
  const char* display = std::getenv("DISPLAY");
  std::map<std::string, std::optional<std::string>> variables = {
      {"DISPLAY", display ? display : ""},
      {"HOME", (directory / "home").string()},
      {"PATH", client_path(options, directory)},
      {"HOSTNAME", "e2e-host"},
      {"NO_COLOR", "1"},
      {"TMPDIR", "/tmp"},
  };
  // Overrides replace the defaults in the map, so a name never appears twice. HOME set to an empty
  // optional stays in the map without a value and is left out of the entries below.
  for (const auto& [name, value] : options.environment) variables[name] = value;
  std::vector<std::string> entries;
  for (const auto& [name, value] : variables)
    if (value) entries.push_back(name + "=" + *value);
  return entries;
}

common::TemporaryDirectory client_directory() {
  auto created = common::TemporaryDirectory::create(fs::temp_directory_path(), "corvane-client.");
  if (!created) throw std::system_error(created.error(), std::generic_category(), "client directory");
  return std::move(*created);
}

// A file that cannot be opened reads as empty, which children_named relies on when a process
// vanishes during its scan.
std::string read_whole(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

ClientProcess::ClientProcess(Options options) : directory_(client_directory()) {
  fs::create_directories(directory() / "home");
  auto env = client_environment(options, directory());
  // These pointers lead into the strings of env, which must stay unchanged until posix_spawn has
  // returned.
  std::vector<char*> envp;
  for (auto& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);

  std::string program = CORVANE_CLIENT_BINARY;
  std::vector<char*> argv = {program.data(), options.server_url.data(), nullptr};

  // With files in place of pipes, the client cannot block on output that the test has not read
  // yet.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, (directory() / "stdout.log").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (directory() / "stderr.log").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Changes directory in the child alone; the tests keep their own.
  posix_spawn_file_actions_addchdir_np(&actions, directory().c_str());
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // Group 0 makes the child the leader of a new group whose id is its pid, which lets the
  // destructor signal the group as -pid_.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  // The error number is the return value, not errno. If the constructor throws below, the
  // destructor does not run, so no signal is sent on behalf of a pid that was never set.
  const int failed = ::posix_spawn(&pid_, program.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (failed) throw std::runtime_error(fmt::format("cannot start {}: {}", program, failed));
}

// The signal goes out even after the client has ended, as its children may outlive it. The wait is
// skipped when running() has already reaped the process.
ClientProcess::~ClientProcess() {
  ::kill(-pid_, SIGKILL);  // the client's own process group: the client, Chrome, shells
  if (!exit_status_) ::waitpid(pid_, nullptr, 0);
}

// While the process lives, waitpid returns 0 and nothing changes. Its end can be collected just
// once, so the status is kept: exit code 3 gives 3, death by SIGKILL gives 128 + 9 = 137.
bool ClientProcess::running() {
  int status = 0;
  if (!exit_status_ && ::waitpid(pid_, &status, WNOHANG) == pid_)
    exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return !exit_status_;
}

std::optional<int> ClientProcess::wait_exit(std::chrono::steady_clock::duration wait) {
  // The result can be ignored: after a timeout exit_status_ is still empty.
  eventually([&] { return !running(); }, wait);
  return exit_status_;
}

std::string ClientProcess::stdout_text() const { return read_whole(directory() / "stdout.log"); }
std::string ClientProcess::stderr_text() const { return read_whole(directory() / "stderr.log"); }

// Counts from the start of the file, not from the time of the call, so waiting for a second
// occurrence takes a count of 2.
bool ClientProcess::wait_for_stderr(std::string_view text, std::size_t count,
                                    std::chrono::steady_clock::duration wait) const {
  return eventually(
      [&] {
        const auto all = stderr_text();
        std::size_t seen = 0;
        // Matches do not overlap: "aa" is seen twice in "aaaa".
        for (auto at = all.find(text); at != std::string::npos; at = all.find(text, at + text.size())) ++seen;
        return seen >= count;
      },
      wait);
}

// Linux cuts the command name to 15 characters, so a longer name finds nothing. Zombies not yet
// reaped by the client are included.
std::vector<pid_t> ClientProcess::children_named(std::string_view name) const {
  std::vector<pid_t> children;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const auto stat = read_whole(entry.path() / "stat");
    // pid (comm) state ppid ...
    const auto open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 2));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    if (parent == pid_ && stat.substr(open + 1, close - open - 1) == name)
      children.push_back(std::stoi(stat.substr(0, open)));
  }
  return children;
}

}  // namespace corvane_test
