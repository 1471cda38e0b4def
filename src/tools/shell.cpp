#include "tools/shell.hpp"

#include "common/captured_run.hpp"
#include "common/record.hpp"
#include "common/system_error.hpp"
#include "common/utf8.hpp"
#include "tools/json_output.hpp"

#include <fmt/format.h>

#include <sys/wait.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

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
  static constexpr std::string_view NAME = "ShellParams";
  static auto fields() {
    return std::tuple{required("command", &P::command), defaulted("cwd", &P::cwd, std::string{}),
                      defaulted("timeout_secs", &P::timeout_secs, std::uint64_t{120})};
  }
};

namespace corvane_client::tools::shell {

namespace {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

// Output kept per stream; the rest is read and dropped, so that a flood neither blocks the
// command nor grows the client (a NUL byte takes six characters in the JSON answer).
constexpr std::size_t OUTPUT_LIMIT_MIB = 8;
constexpr std::size_t OUTPUT_LIMIT = OUTPUT_LIMIT_MIB << 20;
// How long the answer waits, once `sh` has exited, for the pipes that background jobs it
// started may hold open for as long as they run.
constexpr auto BACKGROUND_GRACE = std::chrono::milliseconds(250);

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
std::string stream_text(common::CapturedStream captured) {
  auto text = decoded_trimmed(std::move(captured.bytes));
  if (captured.dropped > 0) {
    if (!text.empty()) text += '\n';
    text +=
        fmt::format("[output truncated at {} MiB; bytes dropped: {}]", OUTPUT_LIMIT_MIB, captured.dropped);
  }
  return text;
}

}  // namespace

asio::awaitable<Outcome> execute(std::string parameters_json) {
  auto params = common::record::read<ShellParams>(parameters_json);
  if (!params) co_return std::unexpected("Invalid params: " + params.error().text());

  // Its own group, so that a time-out or a cancel ends every process the command started:
  // a run that does not end normally kills the whole group and reaps `sh`. Background jobs of
  // a command that ends normally are the user's: they go on running.
  // Built in their own statements (g++ 12's coroutine rules, docs/architecture.md).
  std::vector<std::string> args{"-c", params->command};
  common::CaptureOptions options{.working_directory = params->cwd,
                                 .own_process_group = true,
                                 .limit_per_stream = OUTPUT_LIMIT,
                                 .after_exit_grace = BACKGROUND_GRACE,
                                 .deadline = deadline_after(params->timeout_secs)};
  auto run = co_await common::run_captured("sh", std::move(args), std::move(options));
  if (!run) {
    using Kind = common::RunFailure::Kind;
    switch (run.error().kind) {
      case Kind::not_started:
        co_return std::unexpected("Failed to spawn command: " + common::system_error_text(run.error().error));
      case Kind::timed_out:
        co_return std::unexpected(fmt::format("Command timed out after {}s", params->timeout_secs));
      case Kind::failed:
        co_return std::unexpected("Command error: " + common::system_error_text(run.error().error));
    }
  }
  const int status = run->wait_status;
  nlohmann::json output = nlohmann::json::object();
  output["exit_code"] = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  output["stderr"] = stream_text(std::move(run->err));
  output["stdout"] = stream_text(std::move(run->out));
  co_return output_text(output);
}

}  // namespace corvane_client::tools::shell
