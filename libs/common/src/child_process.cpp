#include "common/child_process.hpp"

#include "common/unique_fd.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <system_error>
#include <thread>

extern char** environ;

namespace common {

struct detail::ChildState {
  pid_t pid = -1;
  bool leads_group = false;
  UniqueFd exit_notice;  // the read end of a pipe whose write end closes once the child is reaped
  std::mutex mutex;
  std::condition_variable reaped;
  std::optional<int> status;
};

namespace {

// What the child needs, all of it made before the child exists: between clone and exec the
// child shares our memory and may only make async-signal-safe calls, so it allocates nothing.
struct Launch {
  std::string program;
  std::vector<std::string> args;
  ChildOptions options;
  std::vector<char*> argv{};
  pid_t parent = -1;
  int error = 0;  // written by the child when a step fails; read once clone has returned
};

// The child's functions run on a stack the address sanitizer knows nothing of and never
// return: redzones they marked there would outlive that stack, so they are not instrumented.

// In the child: records errno for the parent and ends without running anything of ours.
[[gnu::no_sanitize_address]] [[noreturn]] void fail(Launch& launch) {
  launch.error = errno;
  ::_exit(127);
}

// Places the standard streams. Every source is first copied above the standard three, so that
// placing one stream never overwrites another's source.
[[gnu::no_sanitize_address]] void place_streams(Launch& launch) {
  const std::array requested{launch.options.stdin_fd, launch.options.stdout_fd, launch.options.stderr_fd};
  std::array<int, 3> sources{-1, -1, -1};
  for (int target = 0; target < 3; ++target) {
    int source = requested[target];
    if (source == ChildOptions::INHERIT) continue;
    if (source == ChildOptions::NULL_DEVICE) source = ::open("/dev/null", target == 0 ? O_RDONLY : O_WRONLY);
    if (source < 0 || (sources[target] = ::fcntl(source, F_DUPFD_CLOEXEC, 3)) < 0) fail(launch);
  }
  for (int target = 0; target < 3; ++target)
    if (sources[target] >= 0 && ::dup2(sources[target], target) < 0) fail(launch);
}

// The child, on a stack of its own in our memory while we are suspended, as posix_spawn runs
// it. Unlike posix_spawn it can tie itself to our death before it runs the program.
[[gnu::no_sanitize_address]] int run_child(void* argument) {
  auto& launch = *static_cast<Launch*>(argument);
  // Our signal handlers must not run here, in our memory: signals arrive blocked, and every
  // caught one goes back to its default before they are unblocked. Ignored ones stay ignored
  // across exec, as with posix_spawn.
  for (int signal = 1; signal < NSIG; ++signal) {
    struct sigaction action {};
    if (::sigaction(signal, nullptr, &action) != 0 || action.sa_handler == SIG_IGN ||
        action.sa_handler == SIG_DFL)
      continue;
    action = {};
    action.sa_handler = SIG_DFL;
    ::sigaction(signal, &action, nullptr);
  }
  if (launch.options.killed_with_this_process) {
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail(launch);
    if (::getppid() != launch.parent) ::_exit(127);  // we died before the tie was made
  }
  if (launch.options.own_process_group && ::setsid() < 0) fail(launch);
  place_streams(launch);
  if (!launch.options.working_directory.empty() && ::chdir(launch.options.working_directory.c_str()) != 0)
    fail(launch);
  ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);  // nothing else of ours goes with the program
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::execve(launch.program.c_str(), launch.argv.data(), environ);
  fail(launch);
}

// Starts the child as vfork does (it shares our memory and we wait until it has run the
// program or failed), so no copy of this process ever runs our code; the errno of a failed
// step comes back through `launch.error`. Returns the pid, or the errno.
std::expected<pid_t, int> clone_child(Launch& launch) {
  constexpr std::size_t STACK_SIZE = 256 << 10;  // enough for the child's few calls
  void* stack =
      ::mmap(nullptr, STACK_SIZE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (stack == MAP_FAILED) return std::unexpected(errno);
  sigset_t all, ours;
  ::sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &ours);
  const pid_t pid =
      ::clone(run_child, static_cast<char*>(stack) + STACK_SIZE, CLONE_VM | CLONE_VFORK | SIGCHLD, &launch);
  const int clone_error = errno;
  ::pthread_sigmask(SIG_SETMASK, &ours, nullptr);
  ::munmap(stack, STACK_SIZE);
  if (pid < 0) return std::unexpected(clone_error);
  if (launch.error != 0) {  // the child failed before it ran the program, and has exited
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {}
    return std::unexpected(launch.error);
  }
  return pid;
}

// Records the child's wait status once it has exited. The exit is first seen without reaping,
// so that a signal sent under the lock before `status` is set reaches this child (alive or a
// zombie), never a process that has since been given its pid.
void reap(detail::ChildState& state) {
  siginfo_t info;
  while (::waitid(P_PID, state.pid, &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {}
  {
    std::lock_guard lock(state.mutex);
    int status = -1;  // stays so if someone else reaped it
    while (::waitpid(state.pid, &status, 0) < 0 && errno == EINTR) {}
    state.status = status;
  }
  state.reaped.notify_all();
}

// The thread a child belongs to: it starts the child and stays until the child is reaped.
void start_and_reap(Launch launch, std::shared_ptr<detail::ChildState> state, UniqueFd exit_notice,
                    std::promise<int> started) {
  launch.argv.reserve(launch.args.size() + 2);
  launch.argv.push_back(launch.program.data());
  for (auto& arg : launch.args) launch.argv.push_back(arg.data());
  launch.argv.push_back(nullptr);
  launch.parent = ::getpid();

  const auto pid = clone_child(launch);
  if (!pid) return started.set_value(pid.error());
  state->pid = *pid;
  state->leads_group = launch.options.own_process_group;
  started.set_value(0);
  reap(*state);
  exit_notice.reset();
}

}  // namespace

std::expected<ChildProcess, int> ChildProcess::start(const std::string& program,
                                                     const std::vector<std::string>& args,
                                                     const ChildOptions& options) {
  // The child sees C strings, which end at the first NUL byte.
  const auto holds_nul = [](const std::string& text) { return text.contains('\0'); };
  if (holds_nul(program) || holds_nul(options.working_directory) || std::ranges::any_of(args, holds_nul))
    return std::unexpected(EINVAL);
  Launch launch{program, args, options};
  // A relative program names a file from our working directory, not from the child's.
  if (!options.working_directory.empty() && !program.starts_with('/')) {
    std::error_code ec;
    launch.program = std::filesystem::absolute(program, ec).string();
    if (ec) return std::unexpected(ec.value());
  }
  auto notice = make_pipe();
  if (!notice) return std::unexpected(notice.error());
  auto state = std::make_shared<detail::ChildState>();
  state->exit_notice = std::move(notice->read);

  std::promise<int> started;  // 0 once the program runs, else the errno
  auto outcome = started.get_future();
  try {
    std::thread(start_and_reap, std::move(launch), state, std::move(notice->write), std::move(started))
        .detach();
  } catch (const std::system_error& e) { return std::unexpected(e.code().value()); }
  if (const int error = outcome.get()) return std::unexpected(error);
  return ChildProcess(std::move(state));
}

ChildProcess::~ChildProcess() {
  if (!state_ || detached_) return;
  if (state_->leads_group)
    ::kill(-state_->pid, SIGKILL);  // see stop() for why the group's id is safe to use
  else
    send_signal(SIGKILL);
  std::unique_lock lock(state_->mutex);
  state_->reaped.wait(lock, [&] { return state_->status.has_value(); });
}

pid_t ChildProcess::pid() const { return state_->pid; }

std::optional<int> ChildProcess::wait_status() const {
  std::lock_guard lock(state_->mutex);
  return state_->status;
}

bool ChildProcess::wait_for(std::chrono::milliseconds limit) const {
  std::unique_lock lock(state_->mutex);
  return state_->reaped.wait_for(lock, limit, [&] { return state_->status.has_value(); });
}

boost::asio::awaitable<std::expected<int, int>> ChildProcess::async_wait() const {
  namespace asio = boost::asio;
  UniqueFd notice(::fcntl(state_->exit_notice.get(), F_DUPFD_CLOEXEC, 0));
  if (notice.get() < 0) co_return std::unexpected(errno);
  asio::posix::stream_descriptor descriptor(co_await asio::this_coro::executor, notice.release());
  auto [error] = co_await descriptor.async_wait(asio::posix::descriptor_base::wait_read,
                                                asio::as_tuple(asio::use_awaitable));
  if (error) co_return std::unexpected(error.value());
  co_return *wait_status();
}

void ChildProcess::send_signal(int signal) const {
  std::lock_guard lock(state_->mutex);
  if (!state_->status) ::kill(state_->pid, signal);
}

void ChildProcess::stop(std::chrono::milliseconds grace) const {
  send_signal(SIGTERM);
  const bool exited = wait_for(grace);
  if (!state_->leads_group) {
    if (!exited) send_signal(SIGKILL);
    wait_for(grace);
    return;
  }
  // The group's id is not given to a new process while any member is left, so the signal
  // reaches only what the child started, even once the child itself has been reaped.
  ::kill(-state_->pid, SIGKILL);
  wait_for(grace);
  const auto until = std::chrono::steady_clock::now() + grace;
  while (::kill(-state_->pid, 0) == 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

}  // namespace common
