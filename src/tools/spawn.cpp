#include "tools/spawn.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <utility>

extern char** environ;

namespace corvane_client::tools {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

namespace {

struct Pipe {
  UniqueFd read, write;
};

std::expected<Pipe, int> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(errno);
  return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

struct FileActions {
  posix_spawn_file_actions_t actions;
  FileActions() { posix_spawn_file_actions_init(&actions); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions); }
};

struct Attributes {
  posix_spawnattr_t attributes;
  Attributes() { posix_spawnattr_init(&attributes); }
  ~Attributes() { posix_spawnattr_destroy(&attributes); }
};

}  // namespace

std::expected<SpawnedChild, int> spawn_piped(const std::string& program,
                                             const std::vector<std::string>& args,
                                             const std::string& cwd, Group group) {
  // The child sees C strings, which end at the first NUL byte: a text holding one would run
  // something other than what was asked for.
  const auto holds_nul = [](const std::string& text) { return text.contains('\0'); };
  if (holds_nul(program) || holds_nul(cwd) || std::ranges::any_of(args, holds_nul))
    return std::unexpected(EINVAL);
  auto out = make_pipe();
  if (!out) return std::unexpected(out.error());
  auto err = make_pipe();
  if (!err) return std::unexpected(err.error());

  // posix_spawn neither runs fork handlers nor touches the parent's locks, so it is safe from
  // any thread of the runtime; its failures, chdir and exec included, come back as the result.
  FileActions fa;
  int rc = posix_spawn_file_actions_addopen(&fa.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (rc == 0) rc = posix_spawn_file_actions_adddup2(&fa.actions, out->write.get(), STDOUT_FILENO);
  if (rc == 0) rc = posix_spawn_file_actions_adddup2(&fa.actions, err->write.get(), STDERR_FILENO);
  if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&fa.actions, STDERR_FILENO + 1);
  if (rc == 0 && !cwd.empty()) rc = posix_spawn_file_actions_addchdir_np(&fa.actions, cwd.c_str());
  if (rc != 0) return std::unexpected(rc);
  Attributes attributes;
  if (group == Group::own) rc = posix_spawnattr_setflags(&attributes.attributes, POSIX_SPAWN_SETSID);
  if (rc != 0) return std::unexpected(rc);

  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  pid_t pid = -1;
  rc = ::posix_spawnp(&pid, program.c_str(), &fa.actions, &attributes.attributes, argv.data(), environ);
  if (rc != 0) return std::unexpected(rc);
  return SpawnedChild{pid, std::move(out->read), std::move(err->read)};
}

}  // namespace corvane_client::tools
