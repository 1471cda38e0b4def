#pragma once
// Running a program found along PATH to its end with both of its outputs captured, for the
// tools that report what a program printed.

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace common {

struct CapturedStream {
  std::string bytes{};        // at most the limit
  std::uint64_t dropped = 0;  // read past the limit and discarded
};

struct CapturedRun {
  int wait_status = 0;  // as waitpid gives it
  CapturedStream out{}, err{};
};

struct CaptureOptions {
  std::string working_directory{};  // empty: ours
  // The program leads a new session and process group, so that a kill ends what it started too.
  bool own_process_group = false;
  std::size_t limit_per_stream = std::numeric_limits<std::size_t>::max();
  // How long, once the program has exited, the run waits for outputs that what it left running
  // in the background still holds open; none: until they close.
  std::optional<std::chrono::milliseconds> after_exit_grace{};
  std::optional<std::chrono::steady_clock::time_point> deadline{};
  // What becomes of a program that a time-out, a cancel or a failed read or wait leaves
  // running: killed with SIGKILL (with its group when it leads one), or left to run on (it is
  // still reaped when it exits). One that ends normally leaves its group alone.
  enum class Abandoned { killed, left_running } abandoned = Abandoned::killed;
};

struct RunFailure {
  enum class Kind { not_started, timed_out, failed };
  Kind kind{};
  int error = 0;  // the errno; none for a time-out
};

// Runs `name`, found along PATH, with `args` (argv[1..]) in our environment, standard input
// from the null device, until it has exited and both outputs are read (or the grace after its
// exit has passed). A cancelled run throws operation_aborted once it has stopped waiting.
// Failure: ENOENT when `name` is not found; otherwise as ChildProcess::start, a read or a wait.
boost::asio::awaitable<std::expected<CapturedRun, RunFailure>> run_captured(std::string name,
                                                                            std::vector<std::string> args,
                                                                            CaptureOptions options = {});

// The same, holding the calling thread until the run ends.
std::expected<CapturedRun, RunFailure> run_captured_blocking(std::string name, std::vector<std::string> args,
                                                             CaptureOptions options = {});

}  // namespace common
