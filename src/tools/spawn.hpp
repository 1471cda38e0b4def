#pragma once
// Starting a child process whose output the client reads.

#include <sys/types.h>

#include <expected>
#include <string>
#include <utility>
#include <vector>

namespace corvane_client::tools {

// An owned file descriptor.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  ~UniqueFd();

  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_ = -1;
};

struct SpawnedChild {
  pid_t pid;
  UniqueFd stdout_pipe;  // read ends
  UniqueFd stderr_pipe;
};

// Where the child stands: in the client's process group, or as the leader of a new session
// (and so of its own process group, with no controlling terminal), so that the whole group can
// be signalled at once.
enum class Group { client, own };

// Starts `program` (looked up along PATH) with `args` (argv[1..]), in `cwd` when it is not
// empty, with the client's environment, standard input from the null device and standard
// output and error into pipes. No other descriptor of the client is inherited. The caller
// owns the child and must reap it. Failure: the errno of the failed step, also of a failed
// chdir or exec in the child; EINVAL when `program`, an argument or `cwd` holds a NUL byte.
std::expected<SpawnedChild, int> spawn_piped(const std::string& program,
                                             const std::vector<std::string>& args,
                                             const std::string& cwd, Group group = Group::client);

}  // namespace corvane_client::tools
