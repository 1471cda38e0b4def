#include "common/captured_run.hpp"

#include "common/child_process.hpp"
#include "common/search_path.hpp"
#include "common/unique_fd.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/readable_pipe.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <array>
#include <cerrno>

namespace common {
namespace {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;

struct Progress {
  CapturedStream out, err;
  int out_error = 0, err_error = 0;
  std::optional<int> wait_status;
  int wait_error = 0;
};

// Until end of file, a read error, or the read is abandoned; what was read stays in `into`.
// Past `limit` the rest is read and dropped, so that a flood neither blocks the program nor
// grows this process.
asio::awaitable<void> read_to_end(asio::readable_pipe& pipe, std::size_t limit, CapturedStream& into,
                                  int& read_error) {
  std::array<char, 65536> chunk;
  while (true) {
    auto [error, n] = co_await pipe.async_read_some(asio::buffer(chunk), asio::as_tuple(asio::use_awaitable));
    const auto kept = std::min(n, limit - into.bytes.size());
    into.bytes.append(chunk.data(), kept);
    into.dropped += n - kept;
    if (error) {
      if (error != asio::error::eof && error != asio::error::operation_aborted) read_error = error.value();
      co_return;
    }
  }
}

asio::awaitable<void> read_both(asio::readable_pipe& out, asio::readable_pipe& err, std::size_t limit,
                                Progress& into) {
  // Each awaitable is built in its own statement (g++ 12's coroutine rules, docs/architecture.md).
  auto read_out = read_to_end(out, limit, into.out, into.out_error);
  auto read_err = read_to_end(err, limit, into.err, into.err_error);
  co_await (std::move(read_out) && std::move(read_err));
}

asio::awaitable<void> wait_for_exit(const ChildProcess& child, Progress& into) {
  auto status = co_await child.async_wait();
  if (status)
    into.wait_status = *status;
  else if (status.error() != ECANCELED)
    into.wait_error = status.error();
}

asio::awaitable<void> exit_then_grace(const ChildProcess& child, std::chrono::milliseconds grace,
                                      Progress& into) {
  co_await wait_for_exit(child, into);
  if (!into.wait_status) co_return;
  asio::steady_timer timer(co_await asio::this_coro::executor, grace);
  co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
}

// Both outputs to their end and the exit; or, with a grace, should what the program left
// running still hold the outputs that long after its exit, what was read by then.
asio::awaitable<void> collect(const ChildProcess& child, asio::readable_pipe& out, asio::readable_pipe& err,
                              const CaptureOptions& options, Progress& into) {
  if (!options.after_exit_grace) {
    co_await read_both(out, err, options.limit_per_stream, into);
  } else {
    auto drained = read_both(out, err, options.limit_per_stream, into);
    auto exited = exit_then_grace(child, *options.after_exit_grace, into);
    auto race = std::move(drained) || std::move(exited);
    co_await std::move(race);
  }
  // A program may close its outputs and go on (`exec >&- 2>&-; sleep 1`).
  if (!into.wait_status && !into.wait_error) co_await wait_for_exit(child, into);
}

RunFailure failure(RunFailure::Kind kind, int error = 0) { return {kind, error}; }

}  // namespace

asio::awaitable<std::expected<CapturedRun, RunFailure>> run_captured(std::string name,
                                                                     std::vector<std::string> args,
                                                                     CaptureOptions options) {
  using Kind = RunFailure::Kind;
  const auto program = find_on_search_path(name);
  if (!program) co_return std::unexpected(failure(Kind::not_started, ENOENT));
  auto out_ends = make_pipe();
  if (!out_ends) co_return std::unexpected(failure(Kind::not_started, out_ends.error()));
  auto err_ends = make_pipe();
  if (!err_ends) co_return std::unexpected(failure(Kind::not_started, err_ends.error()));
  // Declared before the pipes, so that it is dropped after them: killed or left running, by
  // `options.abandoned`, on every way out but a normal end.
  auto child = ChildProcess::start(program->string(), args,
                                   {.stdin_fd = ChildOptions::NULL_DEVICE,
                                    .stdout_fd = out_ends->write.get(),
                                    .stderr_fd = err_ends->write.get(),
                                    .working_directory = std::move(options.working_directory),
                                    .own_process_group = options.own_process_group});
  out_ends->write.reset();  // only the child writes into them now
  err_ends->write.reset();
  if (!child) co_return std::unexpected(failure(Kind::not_started, child.error()));
  if (options.abandoned == CaptureOptions::Abandoned::left_running) child->detach();
  const auto timed_out = std::unexpected(failure(Kind::timed_out));
  if (options.deadline && *options.deadline <= std::chrono::steady_clock::now()) co_return timed_out;

  const auto executor = co_await asio::this_coro::executor;
  asio::readable_pipe out(executor, out_ends->read.release());
  asio::readable_pipe err(executor, err_ends->read.release());
  Progress progress;
  auto run = collect(*child, out, err, options, progress);
  if (options.deadline) {
    asio::steady_timer timer(executor, *options.deadline);
    auto expiry = timer.async_wait(asio::use_awaitable);
    auto race = std::move(run) || std::move(expiry);
    auto first = co_await std::move(race);
    if (first.index() == 1) co_return timed_out;
  } else {
    co_await std::move(run);
  }
  // A cancelled run produces nothing: its waits ended early, and so does the run.
  if ((co_await asio::this_coro::cancellation_state).cancelled() != asio::cancellation_type::none)
    throw boost::system::system_error(asio::error::operation_aborted);
  for (const int error : {progress.out_error, progress.err_error, progress.wait_error})
    if (error) co_return std::unexpected(failure(Kind::failed, error));

  child->detach();  // it has exited; what it left running in its group is not ours to end
  co_return CapturedRun{*progress.wait_status, std::move(progress.out), std::move(progress.err)};
}

std::expected<CapturedRun, RunFailure> run_captured_blocking(std::string name, std::vector<std::string> args,
                                                             CaptureOptions options) {
  std::expected<CapturedRun, RunFailure> result;
  try {
    boost::asio::io_context context;
    boost::asio::co_spawn(context, run_captured(std::move(name), std::move(args), std::move(options)),
                          [&](std::exception_ptr error, std::expected<CapturedRun, RunFailure> outcome) {
                            if (error) std::rethrow_exception(error);
                            result = std::move(outcome);
                          });
    context.run();
  } catch (const boost::system::system_error& e) {  // the event loop or a pipe could not be set up
    return std::unexpected(failure(RunFailure::Kind::failed, e.code().value()));
  }
  return result;
}

}  // namespace common
