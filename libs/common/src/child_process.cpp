#include "common/child_process.hpp"

#include "common/unique_fd.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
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

struct Launch {
  std::string program;
  std::vector<std::string> args;
  ChildOptions options;
};

// In the child: passes errno to the parent and ends.
[[noreturn]] void report_failure(int report) {
  const int error = errno;
  (void)!::write(report, &error, sizeof error);
  ::_exit(127);
}

// Between fork and exec only async-signal-safe calls: whatever fails is reported through
// `report` as errno.
[[noreturn]] void exec_child(const Launch& launch, char* const* argv, pid_t parent, int report) {
  if (launch.options.killed_with_this_process) {
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) report_failure(report);
    if (::getppid() != parent) ::_exit(127);  // we died before the tie was made
  }
  if (launch.options.own_process_group && ::setpgid(0, 0) != 0) report_failure(report);
  sigset_t none;
  ::sigemptyset(&none);
  ::pthread_sigmask(SIG_SETMASK, &none, nullptr);

  const std::array streams{launch.options.stdin_fd, launch.options.stdout_fd, launch.options.stderr_fd};
  std::array<int, 3> sources{};
  for (int target = 0; target < 3; ++target) {
    int source = streams[target];
    if (source == ChildOptions::inherit) {
      sources[target] = -1;
      continue;
    }
    if (source == ChildOptions::null_device) source = ::open("/dev/null", target == 0 ? O_RDONLY : O_WRONLY);
    // Above the standard three, so that placing one stream never overwrites another's source.
    if (source < 0 || (sources[target] = ::fcntl(source, F_DUPFD_CLOEXEC, 3)) < 0) report_failure(report);
  }
  for (int target = 0; target < 3; ++target)
    if (sources[target] >= 0 && ::dup2(sources[target], target) < 0) report_failure(report);
  ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);  // nothing else of ours goes with the program
  ::execve(launch.program.c_str(), argv, environ);
  report_failure(report);
}

// Records the child's wait status once it has exited. The exit is first seen without reaping,
// so that a signal sent under the lock before `status` is set reaches this child (alive or a
// zombie), never a process that has since been given its pid.
void reap(detail::ChildState& state) {
  siginfo_t info;
  while (::waitid(P_PID, state.pid, &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
  {
    std::lock_guard lock(state.mutex);
    int status = -1;  // stays so if someone else reaped it
    while (::waitpid(state.pid, &status, 0) < 0 && errno == EINTR) {
    }
    state.status = status;
  }
  state.reaped.notify_all();
}

// The thread a child belongs to: it forks the child and stays until the child is reaped.
void start_and_reap(Launch launch, std::shared_ptr<detail::ChildState> state, UniqueFd exit_notice,
                    std::promise<int> started) {
  auto report = make_pipe();
  if (!report) return started.set_value(report.error());
  std::vector<char*> argv;
  argv.reserve(launch.args.size() + 2);
  argv.push_back(launch.program.data());
  for (auto& arg : launch.args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) exec_child(launch, argv.data(), parent, report->write.get());
  if (pid < 0) return started.set_value(errno);
  report->write.reset();
  int exec_error = 0;
  ssize_t length;
  while ((length = ::read(report->read.get(), &exec_error, sizeof exec_error)) < 0 && errno == EINTR) {
  }
  if (length > 0) {  // the child failed before it ran the program, and has exited
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return started.set_value(exec_error);
  }
  state->pid = pid;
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
  if (holds_nul(program) || std::ranges::any_of(args, holds_nul)) return std::unexpected(EINVAL);
  auto notice = make_pipe();
  if (!notice) return std::unexpected(notice.error());
  auto state = std::make_shared<detail::ChildState>();
  state->exit_notice = std::move(notice->read);

  std::promise<int> started;  // 0 once the program runs, else the errno
  auto outcome = started.get_future();
  try {
    std::thread(start_and_reap, Launch{program, args, options}, state, std::move(notice->write),
                std::move(started))
        .detach();
  } catch (const std::system_error& e) {
    return std::unexpected(e.code().value());
  }
  if (const int error = outcome.get()) return std::unexpected(error);
  return ChildProcess(std::move(state));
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
