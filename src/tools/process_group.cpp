#include "tools/process_group.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace corvane_client::tools {
namespace asio = boost::asio;

namespace {

void reap(pid_t pid) {
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

std::expected<ProcessGroup, int> ProcessGroup::adopt(asio::any_io_executor executor, pid_t leader) {
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, leader, 0));
  if (pidfd < 0) {
    const int error = errno;
    ::kill(-leader, SIGKILL);
    reap(leader);
    return std::unexpected(error);
  }
  return ProcessGroup(asio::posix::stream_descriptor(executor, pidfd), leader);
}

ProcessGroup::ProcessGroup(asio::posix::stream_descriptor exit_notice, pid_t leader)
    : exit_notice_(std::move(exit_notice)), leader_(leader) {}

ProcessGroup::ProcessGroup(ProcessGroup&& other) noexcept
    : exit_notice_(std::move(other.exit_notice_)), leader_(std::exchange(other.leader_, -1)) {}

ProcessGroup::~ProcessGroup() {
  if (leader_ < 0) return;
  ::kill(-leader_, SIGKILL);
  reap(leader_);
}

asio::awaitable<std::expected<int, boost::system::error_code>> ProcessGroup::wait_for_exit() {
  while (true) {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(leader_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
      if (errno == EINTR) continue;
      co_return std::unexpected(boost::system::error_code(errno, boost::system::system_category()));
    }
    if (info.si_pid == leader_) co_return info.si_code == CLD_EXITED ? info.si_status : -1;
    auto [error] = co_await exit_notice_.async_wait(asio::posix::descriptor_base::wait_read,
                                                    asio::as_tuple(asio::use_awaitable));
    if (error) co_return std::unexpected(error);
  }
}

void ProcessGroup::release() {
  if (leader_ >= 0) reap(std::exchange(leader_, -1));
}

}  // namespace corvane_client::tools
