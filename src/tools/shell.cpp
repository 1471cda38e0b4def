#include "tools/shell.hpp"

#include "common/record.hpp"
#include "common/system_error.hpp"
#include "common/utf8.hpp"
#include "tools/json_output.hpp"
#include "tools/spawn.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/readable_pipe.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/process/v2/process.hpp>
#include <fmt/format.h>

#include <sys/wait.h>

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

struct Drained {
  boost::system::error_code error;
  std::string bytes;
};

asio::awaitable<Drained> read_to_end(asio::readable_pipe& pipe) {
  Drained drained;
  std::array<char, 65536> chunk;
  while (true) {
    auto [error, n] = co_await pipe.async_read_some(asio::buffer(chunk), asio::as_tuple(asio::use_awaitable));
    drained.bytes.append(chunk.data(), n);
    if (error) {
      if (error != asio::error::eof) drained.error = error;
      co_return drained;
    }
  }
}

asio::awaitable<boost::system::error_code> wait_for_exit(boost::process::v2::process& child) {
  auto [error, code] = co_await child.async_wait(asio::as_tuple(asio::use_awaitable));
  co_return error;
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

}  // namespace

asio::awaitable<Outcome> execute(std::string parameters_json) {
  auto params = common::record::read<ShellParams>(parameters_json);
  if (!params) co_return std::unexpected("Invalid params: " + params.error().text());

  auto spawned = spawn_piped("sh", {"-c", params->command}, params->cwd);
  if (!spawned)
    co_return std::unexpected("Failed to spawn command: " + common::system_error_text(spawned.error()));
  const auto deadline = deadline_after(params->timeout_secs);

  auto executor = co_await asio::this_coro::executor;
  // Declared first so it is destroyed last: dropping it before the child was reaped kills `sh`
  // with SIGKILL and reaps it, on time-out and on cancellation alike.
  boost::process::v2::process child(executor, spawned->pid);
  asio::readable_pipe out(executor, spawned->stdout_pipe.release());
  asio::readable_pipe err(executor, spawned->stderr_pipe.release());

  const auto timed_out = [&] {
    return Outcome(std::unexpected(fmt::format("Command timed out after {}s", params->timeout_secs)));
  };
  if (deadline && *deadline <= Clock::now()) co_return timed_out();

  auto run = read_to_end(out) && read_to_end(err) && wait_for_exit(child);
  std::tuple<Drained, Drained, boost::system::error_code> finished;
  if (deadline) {
    asio::steady_timer timer(executor, *deadline);
    // Each awaitable is built in its own statement: g++ 12 may destroy argument temporaries of a
    // co_await expression twice.
    auto expiry = timer.async_wait(asio::use_awaitable);
    auto race = std::move(run) || std::move(expiry);
    auto first = co_await std::move(race);
    if (first.index() == 1) co_return timed_out();
    finished = std::move(std::get<0>(first));
  } else {
    finished = co_await std::move(run);
  }
  // A cancelled call produces nothing: its waits ended early, and so does the call.
  auto cancelled = (co_await asio::this_coro::cancellation_state).cancelled();
  if (cancelled != asio::cancellation_type::none)
    throw boost::system::system_error(asio::error::operation_aborted);

  auto& [stdout_drained, stderr_drained, wait_error] = finished;
  for (const auto& error : {stdout_drained.error, stderr_drained.error, wait_error})
    if (error) co_return std::unexpected("Command error: " + common::system_error_text(error.value()));

  const int status = child.native_exit_code();
  nlohmann::json output = nlohmann::json::object();
  output["exit_code"] = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  output["stderr"] = decoded_trimmed(std::move(stderr_drained.bytes));
  output["stdout"] = decoded_trimmed(std::move(stdout_drained.bytes));
  co_return output_text(output);
}

}  // namespace corvane_client::tools::shell
