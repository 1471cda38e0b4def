#pragma once
// Child processes that never become zombies. Each child is started by a thread of its own
// that then waits for it and reaps it the moment it exits, whether or not anyone still holds
// its handle. A child can be tied to this process with PR_SET_PDEATHSIG, which fires when the
// thread that started the child ends: that thread ends only after the child, so the signal
// comes exactly when this process dies.

#include <boost/asio/awaitable.hpp>

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace common {

namespace detail {
struct ChildState;
}

struct ChildOptions {
  // Standard input, output and error: a descriptor of ours, or one of these two.
  static constexpr int INHERIT = -1;
  static constexpr int NULL_DEVICE = -2;
  int stdin_fd = INHERIT;
  int stdout_fd = INHERIT;
  int stderr_fd = INHERIT;
  // Entered before the program runs; empty: ours.
  std::string working_directory{};
  // The kernel kills the child with SIGKILL when this process ends, however it ends.
  bool killed_with_this_process = false;
  // The child leads a new session, and so a new process group with no controlling terminal,
  // so that a kill or a stop also reaches what it starts.
  bool own_process_group = false;
};

// The owner of one child. Dropping it kills the child with SIGKILL (its whole group when it
// leads one) and waits until it has been reaped, unless it was detached.
class ChildProcess {
 public:
  // Runs `program` (a path, never looked up) with `args` (argv[1..]) in our environment, with
  // no other descriptor of ours. Failure: the errno of the failed step, chdir and exec
  // included; EINVAL when a text holds a NUL byte. A failed exec ends the child at once: no
  // exit handler or stdio buffer of ours runs in it.
  static std::expected<ChildProcess, int> start(const std::string& program,
                                                const std::vector<std::string>& args,
                                                const ChildOptions& options);

  ChildProcess(ChildProcess&&) noexcept = default;
  ChildProcess& operator=(ChildProcess&&) = delete;
  ~ChildProcess();

  pid_t pid() const;
  // The wait status, once the child has been reaped.
  std::optional<int> wait_status() const;
  // Waits up to `limit` for the child to be reaped; whether it was.
  bool wait_for(std::chrono::milliseconds limit) const;
  // Waits until the child has been reaped; its wait status, or the errno of a wait that
  // failed (ECANCELED when cancelled; the child is left alone).
  boost::asio::awaitable<std::expected<int, int>> async_wait() const;
  // Sends `signal` unless the child has been reaped (its pid may then name another process).
  void send_signal(int signal) const;
  // SIGTERM, up to `grace` to exit, then SIGKILL and up to `grace` again to be reaped. The
  // SIGKILL of a group leader goes to its whole group, and the stop then waits (up to `grace`)
  // until no process is left in it: nothing it started goes on writing after the stop.
  void stop(std::chrono::milliseconds grace) const;
  // From now on dropping the handle leaves the child, and what it started, running; it is
  // still reaped when it exits.
  void detach() { detached_ = true; }

 private:
  explicit ChildProcess(std::shared_ptr<detail::ChildState> state) : state_(std::move(state)) {}
  std::shared_ptr<detail::ChildState> state_;
  bool detached_ = false;
};

}  // namespace common
