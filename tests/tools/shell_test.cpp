#include "tools/shell.hpp"

#include "test_support.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <signal.h>

#include <chrono>
#include <optional>

namespace corvane_client::tools::shell {
namespace {

using namespace corvane_client::tools::testing;
using namespace std::string_literals;
namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

Outcome run(std::string parameters_json) {
  asio::io_context io;
  std::optional<Outcome> outcome;
  asio::co_spawn(io, execute(std::move(parameters_json)), [&](std::exception_ptr error, Outcome result) {
    if (error) std::rethrow_exception(error);
    outcome = std::move(result);
  });
  io.run();
  return std::move(outcome.value());
}

nlohmann::json shell_json(const std::string& command, std::uint64_t timeout_secs = 120) {
  return {{"command", command}, {"timeout_secs", timeout_secs}};
}

struct CommandCase {
  std::string command;
  int exit_code;
  std::string stdout_text;
  std::string stderr_text;
};

TEST(ShellExecute, ReportsExitCodeAndBothOutputsDecodedAndTrimmed) {
  const CommandCase cases[] = {
      {"exit 3", 3, "", ""},
      {"echo out; echo err >&2", 0, "out", "err"},
      {"kill -9 $$", -1, "", ""},
      {"printf '\\n\\t  spaced \\342\\200\\203\\n\\n'", 0, "spaced", ""},  // U+2003 is trimmed too
      {"printf 'a\\377b\\300\\257c'", 0, "a\xEF\xBF\xBD" "b\xEF\xBF\xBD\xEF\xBF\xBD" "c", ""},
      {"printf '\\342\\202x'", 0, "\xEF\xBF\xBDx", ""},  // one U+FFFD for a truncated sequence
      {"printf 'q\"\\\\'; printf '\\001' >&2", 0, "q\"\\", "\x01"},
      {"read line; echo \"read:$? [$line]\"", 0, "read:1 []", ""},  // stdin is the null device
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    auto outcome = run(shell_json(c.command).dump());
    ASSERT_TRUE(outcome.has_value()) << outcome.error();
    EXPECT_EQ(parse(*outcome),
              (nlohmann::json{{"exit_code", c.exit_code}, {"stderr", c.stderr_text}, {"stdout", c.stdout_text}}));
  }
}

TEST(ShellExecute, OutputIsCompactJsonInKeyOrder) {
  EXPECT_EQ(run(R"({"command":"echo hi"})").value(), R"({"exit_code":0,"stderr":"","stdout":"hi"})");
}

TEST(ShellExecute, DrainsLargeOutputOnBothPipesWithoutBlocking) {
  // 4 MB to standard error before anything to standard output: a reader that drains standard
  // output first would wait for ever on a child blocked at a full pipe.
  auto outcome = run(shell_json("head -c 4194304 /dev/zero | tr '\\0' b >&2; "
                                "head -c 4194304 /dev/zero | tr '\\0' a")
                         .dump());
  ASSERT_TRUE(outcome.has_value()) << outcome.error();
  const auto output = parse(*outcome);
  EXPECT_EQ(output["stdout"].get<std::string>(), std::string(4 << 20, 'a'));
  EXPECT_EQ(output["stderr"].get<std::string>(), std::string(4 << 20, 'b'));
}

TEST(ShellExecute, WorkingDirectory) {
  TempDir dir;
  auto inside = run(nlohmann::json{{"command", "pwd"}, {"cwd", dir.path().string()}}.dump());
  EXPECT_EQ(parse(inside.value())["stdout"], fs::canonical(dir.path()).string());

  WorkingDirectory here(dir.path());
  auto empty_cwd = run(R"({"command":"pwd","cwd":""})");
  EXPECT_EQ(parse(empty_cwd.value())["stdout"], fs::canonical(dir.path()).string());
}

TEST(ShellExecute, SpawnFailuresNameTheSystemError) {
  TempDir dir;
  write_file(dir / "file", "x");
  const std::pair<std::string, std::string> cases[] = {
      {dir / "missing", "Failed to spawn command: No such file or directory (os error 2)"},
      {dir / "file", "Failed to spawn command: Not a directory (os error 20)"},
      {dir.path().string() + "\0/missing"s, "Failed to spawn command: Invalid argument (os error 22)"},
  };
  for (const auto& [cwd, error] : cases) {
    auto outcome = run(nlohmann::json{{"command", "true"}, {"cwd", cwd}}.dump());
    EXPECT_EQ(outcome, std::unexpected(error));
  }
  // Cut at the NUL byte, the command would run "true" instead.
  EXPECT_EQ(run(shell_json("true\0; exit 1"s).dump()),
            std::unexpected(std::string("Failed to spawn command: Invalid argument (os error 22)")));
}

TEST(ShellExecute, TimesOutAndKillsTheShell) {
  TempDir dir;
  const std::string pid_file = dir / "pid";
  const auto started = Clock::now();
  auto outcome = run(shell_json("echo $$ > '" + pid_file + "'; sleep 5; echo late", 1).dump());
  EXPECT_EQ(outcome, std::unexpected(std::string("Command timed out after 1s")));
  EXPECT_LT(Clock::now() - started, std::chrono::seconds(4));
  const pid_t shell_pid = std::stoi(read_file(pid_file));
  EXPECT_EQ(::kill(shell_pid, 0), -1) << "sh is still there";
  EXPECT_EQ(errno, ESRCH) << "sh was not reaped";
}

TEST(ShellExecute, ZeroTimeoutTimesOutAtOnceAndHugeTimeoutMeansNone) {
  EXPECT_EQ(run(shell_json("true", 0).dump()), std::unexpected(std::string("Command timed out after 0s")));
  for (std::uint64_t huge : {std::uint64_t{1} << 62, ~std::uint64_t{0}}) {
    auto outcome = run(shell_json("echo done", huge).dump());
    ASSERT_TRUE(outcome.has_value()) << outcome.error();
    EXPECT_EQ(parse(*outcome)["stdout"], "done");
  }
}

TEST(ShellExecute, CancellationKillsTheShellAndGivesNoResult) {
  TempDir dir;
  const std::string pid_file = dir / "pid";
  asio::io_context io;
  asio::cancellation_signal cancel;
  bool completed = false;
  std::exception_ptr failure;
  std::optional<Outcome> outcome;
  asio::co_spawn(io, execute(shell_json("echo $$ > '" + pid_file + "'; exec sleep 30").dump()),
                 asio::bind_cancellation_slot(cancel.slot(), [&](std::exception_ptr e, Outcome o) {
                   completed = true;
                   failure = e;
                   if (!e) outcome = std::move(o);
                 }));
  // Cancel once the shell has written its pid.
  asio::steady_timer poll(io);
  std::function<void()> wait_for_pid = [&] {
    poll.expires_after(std::chrono::milliseconds(10));
    poll.async_wait([&](boost::system::error_code) {
      if (read_file(pid_file).ends_with('\n')) cancel.emit(asio::cancellation_type::terminal);
      else wait_for_pid();
    });
  };
  wait_for_pid();
  const auto started = Clock::now();
  io.run();
  EXPECT_LT(Clock::now() - started, std::chrono::seconds(5));
  EXPECT_TRUE(completed);
  EXPECT_TRUE(failure) << "a cancelled call must not produce a result";
  EXPECT_FALSE(outcome.has_value());
  const pid_t shell_pid = std::stoi(read_file(pid_file));
  EXPECT_EQ(::kill(shell_pid, 0), -1) << "sh is still there";
  EXPECT_EQ(errno, ESRCH);
}

TEST(ShellExecute, UnreadableParameters) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "Invalid params: EOF while parsing a value at line 1 column 0"},
      {"{}", "Invalid params: missing field `command` at line 1 column 2"},
      {R"({"command":"true","cwd":null})", "Invalid params: invalid type: null, expected a string at line 1 column 28"},
      {R"({"command":"true","timeout_secs":-1})", "Invalid params: invalid value: integer `-1`, expected u64 at line 1 column 35"},
      {"[]", "Invalid params: invalid length 0, expected struct ShellParams with 3 elements at line 1 column 2"},
  };
  for (const auto& [json, error] : cases) EXPECT_EQ(run(json), std::unexpected(error)) << json;
}

TEST(ShellExecute, PositionalParameters) {
  TempDir dir;
  auto outcome = run(nlohmann::json::array({"pwd", dir.path().string(), 5}).dump());
  EXPECT_EQ(parse(outcome.value())["stdout"], fs::canonical(dir.path()).string());
}

}  // namespace
}  // namespace corvane_client::tools::shell
