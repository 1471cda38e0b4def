#pragma once
// A child that leads its own process group (spawn_piped with Group::own), together with every
// process it starts that stays in that group.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/system/error_code.hpp>

#include <sys/types.h>

#include <expected>

namespace corvane_client::tools {

class ProcessGroup {
 public:
  // Takes over the leader `leader`. Failure: the errno of watching it, after its group was ended.
  static std::expected<ProcessGroup, int> adopt(boost::asio::any_io_executor executor, pid_t leader);

  ProcessGroup(ProcessGroup&& other) noexcept;
  ProcessGroup& operator=(ProcessGroup&&) = delete;
  // Unless released: kills the whole group and reaps the leader.
  ~ProcessGroup();

  // Waits for the leader to exit; its exit code, or -1 when a signal ended it. The leader stays
  // unreaped, so its pid, the group's id, cannot pass to another group while it is signalled.
  boost::asio::awaitable<std::expected<int, boost::system::error_code>> wait_for_exit();

  // Reaps the exited leader and leaves the rest of the group running.
  void release();

 private:
  ProcessGroup(boost::asio::posix::stream_descriptor exit_notice, pid_t leader);

  boost::asio::posix::stream_descriptor exit_notice_;  // a pidfd: readable once the leader exited
  pid_t leader_;                                       // -1 once reaped
};

}  // namespace corvane_client::tools
