#include "tools/shell.hpp"

#include "common/record.hpp"
#include "common/system_error.hpp"
#include "common/utf8.hpp"
#include "tools/json_output.hpp"
#include "tools/process_group.hpp"
#include "tools/spawn.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/readable_pipe.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>

namespace corvane_client::tools::shell {

struct ShellParams {
  std::string command;
  std::string cwd;
  std::uint64_t timeout_secs = 120;
};

}  // namespace corvane_client::tools::shell

template <>
struct common::record::Traits<corvane_client::tools::shell::ShellParams> {
  using P = corvane_client::tools::shell::ShellParams;
  static constexpr std::string_view name = "ShellParams";
  static auto fields() {
    return std::tuple{required("command", &P::command), defaulted("cwd", &P::cwd, std::string{}),
                      defaulted("timeout_secs", &P::timeout_secs, std::uint64_t{120})};
  }
};

namespace corvane_client::tools::shell {

namespace {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;
using Clock = std::chrono::steady_clock;

// Output kept per stream; the rest is read and dropped, so that a flood neither blocks the
// command nor grows the client (a NUL byte takes six characters in the JSON answer).
constexpr std::size_t OUTPUT_LIMIT_MIB = 8;
constexpr std::size_t OUTPUT_LIMIT = OUTPUT_LIMIT_MIB << 20;
// How long the answer waits, once `sh` has exited, for the pipes that background jobs it
// started may hold open for as long as they run.
constexpr auto BACKGROUND_GRACE = std::chrono::milliseconds(250);

struct Captured {
  std::string bytes;  // at most OUTPUT_LIMIT
  std::uint64_t dropped = 0;
  boost::system::error_code error;
};

struct Collected {
  Captured out, err;
  std::optional<int> exit_code;
  boost::system::error_code wait_error;
};

// Until end of file, a read error, or the read is abandoned; what was read stays in `into`.
asio::awaitable<void> read_to_end(asio::readable_pipe& pipe, Captured& into) {
  std::array<char, 65536> chunk;
  while (true) {
    auto [error, n] = co_await pipe.async_read_some(asio::buffer(chunk), asio::as_tuple(asio::use_awaitable));
    const auto kept = std::min(n, OUTPUT_LIMIT - into.bytes.size());
    into.bytes.append(chunk.data(), kept);
    into.dropped += n - kept;
    if (error) {
      if (error != asio::error::eof && error != asio::error::operation_aborted) into.error = error;
      co_return;
    }
  }
}

asio::awaitable<void> wait_for_exit(ProcessGroup& sh, Collected& into) {
  auto exited = co_await sh.wait_for_exit();
  if (exited)
    into.exit_code = *exited;
  else if (exited.error() != asio::error::operation_aborted)
    into.wait_error = exited.error();
}

asio::awaitable<void> exit_then_grace(ProcessGroup& sh, Collected& into) {
  co_await wait_for_exit(sh, into);
  if (!into.exit_code) co_return;
  asio::steady_timer grace(co_await asio::this_coro::executor, BACKGROUND_GRACE);
  co_await grace.async_wait(asio::as_tuple(asio::use_awaitable));
}

// Both pipes to their end and the exit of `sh`; or, should background jobs still hold the
// pipes a grace after `sh` exited, what was read by then.
asio::awaitable<void> collect(ProcessGroup& sh, asio::readable_pipe& out, asio::readable_pipe& err,
                              Collected& into) {
  // Each awaitable is built in its own statement: g++ 12 may destroy argument temporaries of a
  // co_await expression twice.
  auto drained = read_to_end(out, into.out) && read_to_end(err, into.err);
  auto exited = exit_then_grace(sh, into);
  auto race = std::move(drained) || std::move(exited);
  auto first = co_await std::move(race);
  // A command may close its outputs and go on (`exec >&- 2>&-; sleep 1`).
  if (first.index() == 0 && !into.exit_code && !into.wait_error) co_await wait_for_exit(sh, into);
}

// None when `timeout_secs` from now lies beyond what the clock can represent.
std::optional<Clock::time_point> deadline_after(std::uint64_t timeout_secs) {
  const auto now = Clock::now();
  const auto headroom = std::chrono::duration_cast<std::chrono::seconds>(Clock::time_point::max() - now);
  if (timeout_secs > static_cast<std::uint64_t>(headroom.count())) return std::nullopt;
  return now + std::chrono::seconds(static_cast<std::int64_t>(timeout_secs));
}

// In place: outputs can be many megabytes.
std::string decoded_trimmed(std::string bytes) {
  if (!common::utf8::is_valid(bytes)) bytes = common::utf8::decode_lossy(bytes);
  const std::string_view trimmed = common::utf8::trim(bytes);
  const auto front = static_cast<std::size_t>(trimmed.data() - bytes.data());
  bytes.resize(front + trimmed.size());
  bytes.erase(0, front);
  return bytes;
}

// The text of one stream, closed by a line saying how much was dropped past OUTPUT_LIMIT.
std::string stream_text(Captured captured) {
  auto text = decoded_trimmed(std::move(captured.bytes));
  if (captured.dropped > 0) {
    if (!text.empty()) text += '\n';
    text += fmt::format("[output truncated at {} MiB; bytes dropped: {}]", OUTPUT_LIMIT_MIB, captured.dropped);
  }
  return text;
}

}  // namespace

asio::awaitable<Outcome> execute(std::string parameters_json) {
  auto params = common::record::read<ShellParams>(parameters_json);
  if (!params) co_return std::unexpected("Invalid params: " + params.error().text());

  // Its own group, so that a time-out or a cancel ends every process the command started.
  auto spawned = spawn_piped("sh", {"-c", params->command}, params->cwd, Group::own);
  if (!spawned)
    co_return std::unexpected("Failed to spawn command: " + common::system_error_text(spawned.error()));
  const auto deadline = deadline_after(params->timeout_secs);

  auto executor = co_await asio::this_coro::executor;
  // Declared first so it is destroyed last: dropping it before it was released kills the whole
  // group with SIGKILL and reaps `sh`, on time-out and on cancellation alike.
  auto sh = ProcessGroup::adopt(executor, spawned->pid);
  if (!sh) co_return std::unexpected("Command error: " + common::system_error_text(sh.error()));
  asio::readable_pipe out(executor, spawned->stdout_pipe.release());
  asio::readable_pipe err(executor, spawned->stderr_pipe.release());

  const auto timed_out = [&] {
    return Outcome(std::unexpected(fmt::format("Command timed out after {}s", params->timeout_secs)));
  };
  if (deadline && *deadline <= Clock::now()) co_return timed_out();

  Collected collected;
  auto run = collect(*sh, out, err, collected);
  if (deadline) {
    asio::steady_timer timer(executor, *deadline);
    auto expiry = timer.async_wait(asio::use_awaitable);
    auto race = std::move(run) || std::move(expiry);
    auto first = co_await std::move(race);
    if (first.index() == 1) co_return timed_out();
  } else {
    co_await std::move(run);
  }
  // A cancelled call produces nothing: its waits ended early, and so does the call.
  auto cancelled = (co_await asio::this_coro::cancellation_state).cancelled();
  if (cancelled != asio::cancellation_type::none)
    throw boost::system::system_error(asio::error::operation_aborted);

  for (const auto& error : {collected.out.error, collected.err.error, collected.wait_error})
    if (error) co_return std::unexpected("Command error: " + common::system_error_text(error.value()));

  // Background jobs the command started are the user's: they go on running.
  sh->release();
  nlohmann::json output = nlohmann::json::object();
  output["exit_code"] = collected.exit_code.value_or(-1);
  output["stderr"] = stream_text(std::move(collected.err));
  output["stdout"] = stream_text(std::move(collected.out));
  co_return output_text(output);
}

}  // namespace corvane_client::tools::shell
