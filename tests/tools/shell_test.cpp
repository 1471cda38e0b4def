/*
 * Feeds JSON parameter texts to the coroutine execute and checks what comes back: a JSON text with
 * the exit code and both outputs, or an error text. Most tests go through run, which gives the
 * call an io_context of its own and blocks until the outcome is stored; the cancellation test
 * builds the same by hand, because its timer and signal must share that context. Where processes
 * matter, the command writes pids into a scratch file, and the test probes them with signal 0 once
 * the call is over. Expected texts are compared whole, so wording and column numbers are part of
 * what is tested.
 */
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
#include <sstream>
#include <thread>
#include <vector>

namespace corvane_client::tools::shell {
namespace {

using namespace corvane_client::tools::testing;
using namespace std::string_literals;
namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Blocks until the coroutine is done, because io.run() returns only when the context has no work
// left. Had the handler never run, outcome.value() would throw instead of handing back an empty
// result.
Outcome run(std::string parameters_json) {
  asio::io_context io;
  std::optional<Outcome> outcome;
  asio::co_spawn(io, execute(std::move(parameters_json)), [&](std::exception_ptr error, Outcome result) {
    // An exception thrown from the handler leaves through io.run(), so it reaches the calling
    // test.
    if (error) std::rethrow_exception(error);
    outcome = std::move(result);
  });
  io.run();
  return std::move(outcome.value());
}

nlohmann::json shell_json(const std::string& command, std::uint64_t timeout_secs = 120) {
  // Two-element lists that start with a string become the members of a JSON object, not an array
  // of arrays.
  return {{"command", command}, {"timeout_secs", timeout_secs}};
}

// Reads numbers parted by white space and stops at the first thing that is not one, so an empty
// file gives an empty list.
std::vector<pid_t> pids_in(const std::string& file) {
  std::istringstream lines(read_file(file));
  std::vector<pid_t> pids;
  for (pid_t pid; lines >> pid;) pids.push_back(pid);
  return pids;
}

// Gone, or a zombie that only waits for its new parent to reap it.
bool gone(pid_t pid) {
  // Failure alone does not prove the process has ended: EPERM, for one, means it exists but may
  // not be signalled.
  if (::kill(pid, 0) != 0) return errno == ESRCH;
  const auto stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  // The state letter follows the program name, which stands in parentheses and may itself contain
  // ") ". Searching from the end finds the real close of the name, since only a letter and numbers
  // come after it.
  const auto name_end = stat.rfind(") ");
  return name_end != std::string::npos && stat.compare(name_end + 2, 1, "Z") == 0;
}

// A killed process takes a moment to go; one that was not killed stays far longer.
bool gone_soon(pid_t pid) {
  // The sleep is the loop's step, so the first look comes at once and the 10 ms pause only follows
  // a failed one.
  for (const auto until = Clock::now() + 10s; Clock::now() < until; std::this_thread::sleep_for(10ms))
    if (gone(pid)) return true;
  return false;
}

// Compares texts of megabytes without printing them on a mismatch.
::testing::AssertionResult same_text(const std::string& actual, const std::string& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  const auto tail = [](const std::string& text) {
    // Takes at most the last 60 bytes; the minimum keeps the subtraction from wrapping on shorter
    // texts. Dumping as JSON makes control characters visible, and the replace handler is needed
    // because the cut can fall inside a UTF-8 sequence, on which a strict dump would throw.
    return nlohmann::json(text.substr(text.size() - std::min<std::size_t>(text.size(), 60)))
        .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  };
  return ::testing::AssertionFailure() << actual.size() << " bytes ending " << tail(actual) << ", expected "
                                       << expected.size() << " bytes ending " << tail(expected);
}

// Finds a line such as "VmHWM:   5120 kB" and gives 5120, as stoll skips the leading blanks and
// stops before the unit. Checking for the colon keeps a field from matching a longer name that
// begins with it. The result is -1 if no line matches.
std::int64_t status_kib(std::string_view field) {
  std::istringstream status(read_file("/proc/self/status"));
  for (std::string line; std::getline(status, line);)
    if (line.starts_with(field) && line[field.size()] == ':')
      return std::stoll(line.substr(field.size() + 1));
  return -1;
}

// A command and what its answer must hold, with both texts as they stand after decoding, trimming
// and any truncation marker.
struct CommandCase {
  std::string command;
  int exit_code;
  std::string stdout_text;
  std::string stderr_text;
};

TEST(ShellExecute, ReportsExitCodeAndBothOutputsDecodedAndTrimmed) {
  // A shell ended by a signal has no exit code of its own and is reported as -1. Bytes that are
  // not UTF-8 become U+FFFD: \377 gives one, \300\257 gives two. That expected text is written in
  // pieces because a hex escape would otherwise swallow the letters b and c as further digits.
  const CommandCase cases[] = {
      {"exit 3", 3, "", ""},
      {"echo out; echo err >&2", 0, "out", "err"},
      {"kill -9 $$", -1, "", ""},
      {"printf '\\n\\t  spaced \\342\\200\\203\\n\\n'", 0, "spaced", ""},  // U+2003 is trimmed too
      {"printf 'a\\377b\\300\\257c'", 0,
       "a\xEF\xBF\xBD"
       "b\xEF\xBF\xBD\xEF\xBF\xBD"
       "c",
       ""},
      {"printf '\\342\\202x'", 0, "\xEF\xBF\xBDx", ""},  // one U+FFFD for a truncated sequence
      {"printf 'q\"\\\\'; printf '\\001' >&2", 0, "q\"\\", "\x01"},
      {"read line; echo \"read:$? [$line]\"", 0, "read:1 []", ""},     // stdin is the null device
      {"echo gone; exec >&- 2>&-; sleep 0.2; exit 4", 4, "gone", ""},  // runs on after closing its outputs
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    auto outcome = run(shell_json(c.command).dump());
    ASSERT_TRUE(outcome.has_value()) << outcome.error();
    // Comparing parsed values leaves key order and spacing out of this test. The extra parentheses
    // keep the commas inside the braces from being read as macro arguments.
    EXPECT_EQ(
        parse(*outcome),
        (nlohmann::json{{"exit_code", c.exit_code}, {"stderr", c.stderr_text}, {"stdout", c.stdout_text}}));
  }
}

// Compares the raw text, which parsing would hide, and leaves out cwd and timeout_secs to show
// that both are optional.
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
  // 4 << 20 is 4194304, the count given to head, and half the 8 MiB kept per stream, so no
  // truncation marker may appear.
  EXPECT_EQ(output["stdout"].get<std::string>(), std::string(4 << 20, 'a'));
  EXPECT_EQ(output["stderr"].get<std::string>(), std::string(4 << 20, 'b'));
}

TEST(ShellExecute, WorkingDirectory) {
  ScratchDirectory dir;
  auto inside = run(nlohmann::json{{"command", "pwd"}, {"cwd", dir.path().string()}}.dump());
  // The scratch path may lead through a symbolic link, so the expected text is the resolved path.
  EXPECT_EQ(parse(inside.value())["stdout"], fs::canonical(dir.path()).string());

  // An empty cwd must act as if none were given, leaving the command in the test process's own
  // directory, which is therefore changed first.
  ScopedWorkingDirectory here(dir.path());
  auto empty_cwd = run(R"({"command":"pwd","cwd":""})");
  EXPECT_EQ(parse(empty_cwd.value())["stdout"], fs::canonical(dir.path()).string());
}

TEST(ShellExecute, SpawnFailuresNameTheSystemError) {
  ScratchDirectory dir;
  write_file(dir / "file", "x");
  // The command is just "true", so the failures come from cwd alone. The s suffix keeps the bytes
  // after the NUL; a plain literal would end there and name the existing directory.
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
  ScratchDirectory dir;
  const std::string pid_file = dir / "pid";
  const auto started = Clock::now();
  auto outcome = run(shell_json("echo $$ > '" + pid_file + "'; sleep 5; echo late", 1).dump());
  EXPECT_EQ(outcome, std::unexpected(std::string("Command timed out after 1s")));
  // The bound lies below the command's 5 s sleep, so a call that waited for the sleep to end would
  // fail here.
  EXPECT_LT(Clock::now() - started, std::chrono::seconds(4));
  const pid_t shell_pid = std::stoi(read_file(pid_file));
  // No waiting is allowed here: the shell must be reaped by the time the call returns. A zombie
  // would still accept signal 0, so ESRCH shows that it was both killed and reaped.
  EXPECT_EQ(::kill(shell_pid, 0), -1) << "sh is still there";
  EXPECT_EQ(errno, ESRCH) << "sh was not reaped";
}

TEST(ShellExecute, ZeroTimeoutTimesOutAtOnceAndHugeTimeoutMeansNone) {
  EXPECT_EQ(run(shell_json("true", 0).dump()), std::unexpected(std::string("Command timed out after 0s")));
  // 2^62 seconds fit a signed 64-bit count but overflow once turned into nanoseconds; 2^64 - 1
  // does not even fit as signed seconds. Neither may wrap round to a deadline already past.
  for (std::uint64_t huge : {std::uint64_t{1} << 62, ~std::uint64_t{0}}) {
    auto outcome = run(shell_json("echo done", huge).dump());
    ASSERT_TRUE(outcome.has_value()) << outcome.error();
    EXPECT_EQ(parse(*outcome)["stdout"], "done");
  }
}

TEST(ShellExecute, CancellationKillsTheShellAndGivesNoResult) {
  ScratchDirectory dir;
  const std::string pid_file = dir / "pid";
  asio::io_context io;
  asio::cancellation_signal cancel;
  bool completed = false;
  std::exception_ptr failure;
  std::optional<Outcome> outcome;
  const std::string job_file = dir / "job";
  // The job's pid is written before the shell's, so a complete pid file means the job file is
  // complete too. With exec the shell's own process becomes the second sleep and keeps the pid
  // that was written.
  asio::co_spawn(io,
                 execute(shell_json("sleep 30 & echo $! > '" + job_file + "'; echo $$ > '" + pid_file +
                                    "'; exec sleep 30")
                             .dump()),
                 asio::bind_cancellation_slot(cancel.slot(), [&](std::exception_ptr e, Outcome o) {
                   // Recorded apart from the failure, so that a handler that never ran can be told
                   // from one that ran without an exception.
                   completed = true;
                   failure = e;
                   if (!e) outcome = std::move(o);
                 }));
  // Cancel once the shell has written its pid.
  asio::steady_timer poll(io);
  // The lambda re-arms itself through this variable and captures by reference, so both it and the
  // timer must live until io.run() returns.
  std::function<void()> wait_for_pid = [&] {
    poll.expires_after(std::chrono::milliseconds(10));
    poll.async_wait([&](boost::system::error_code) {
      // echo ends the pid with a newline, so a file still empty or half written does not trigger
      // the cancel.
      if (read_file(pid_file).ends_with('\n'))
        cancel.emit(asio::cancellation_type::terminal);
      else
        wait_for_pid();
    });
  };
  wait_for_pid();
  const auto started = Clock::now();
  io.run();
  // Well under the 30 s sleeps, so the call cannot have ended by waiting for them.
  EXPECT_LT(Clock::now() - started, std::chrono::seconds(5));
  EXPECT_TRUE(completed);
  EXPECT_TRUE(failure) << "a cancelled call must not produce a result";
  EXPECT_FALSE(outcome.has_value());
  const pid_t shell_pid = std::stoi(read_file(pid_file));
  EXPECT_EQ(::kill(shell_pid, 0), -1) << "sh is still there";
  EXPECT_EQ(errno, ESRCH);
  // The job is the shell's child, not this process's, so someone else reaps it and it may linger
  // briefly.
  EXPECT_TRUE(gone_soon(std::stoi(read_file(job_file)))) << "the background job survived the cancel";
}

TEST(ShellExecute, TimeOutEndsEveryProcessTheCommandStarted) {
  ScratchDirectory dir;
  // Three processes share the file, hence appending. The inner $$ stands in single quotes, so the
  // inner sh expands it to its own pid, which exec then keeps. The final echo gives the outer
  // shell a reason to stay and wait for its child.
  const std::string pids = dir / "pids";
  // The shell, a background job and a foreground child each write their pid.
  const std::string command = "echo $$ >> '" + pids + "'; sleep 30 & echo $! >> '" + pids +
                              "'; sh -c 'echo $$ >> \"" + pids + "\"; exec sleep 30'; echo late";
  EXPECT_EQ(run(shell_json(command, 2).dump()), std::unexpected(std::string("Command timed out after 2s")));
  const auto started = pids_in(pids);
  // Without this check a pid missing from the file would go unprobed and the test could still
  // pass.
  ASSERT_EQ(started.size(), 3u) << read_file(pids);
  for (const pid_t pid : started)
    EXPECT_TRUE(gone_soon(pid)) << "process " << pid << " survived the time-out";
}

TEST(ShellExecute, BackgroundJobsHoldingTheOutputDoNotHoldTheAnswer) {
  ScratchDirectory dir;
  const std::string job_file = dir / "job";
  // The job holds both pipes open for 100 s: the answer comes once `sh` has exited and a short
  // grace has passed, long before the time-out.
  const auto command = "sleep 100 & echo $! > '" + job_file + "'; echo started; echo note >&2";
  // Waiting for the pipes to close would take 100 s, so the 30 s limit would turn such a call into
  // a time-out error.
  auto outcome = run(shell_json(command, 30).dump());
  const pid_t job = std::stoi(read_file(job_file));
  ASSERT_TRUE(outcome.has_value()) << outcome.error();
  EXPECT_EQ(parse(*outcome), (nlohmann::json{{"exit_code", 0}, {"stderr", "note"}, {"stdout", "started"}}));
  // Only an expectation, so that a failure still goes on to the kill below and the job does not
  // sleep on.
  EXPECT_FALSE(gone(job)) << "the command's own background job is left running";
  ::kill(job, SIGKILL);
}

TEST(ShellExecute, KeepsEightMebibytesPerStreamAndSaysHowMuchWasDropped) {
  const std::string limit(8 << 20, 'a');
  const std::string marker = "[output truncated at 8 MiB; bytes dropped: ";
  // Output of exactly 8388608 bytes carries no marker; one byte more gives "dropped: 1". In the
  // last case 2 + 8388608 bytes are written, so 2 are dropped, and with the kept part trimmed to
  // nothing no newline precedes the marker.
  const CommandCase cases[] = {
      {"head -c 8388608 /dev/zero | tr '\\0' a", 0, limit, ""},
      {"head -c 8388609 /dev/zero | tr '\\0' a >&2", 0, "", limit + "\n" + marker + "1]"},
      // Nothing left after trimming: the marker alone.
      {"printf ' \\n'; head -c 8388608 /dev/zero | tr '\\0' ' '", 0, marker + "2]", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    auto outcome = run(shell_json(c.command).dump());
    ASSERT_TRUE(outcome.has_value()) << outcome.error();
    const auto output = parse(*outcome);
    EXPECT_EQ(output["exit_code"], c.exit_code);
    EXPECT_TRUE(same_text(output["stdout"], c.stdout_text));
    EXPECT_TRUE(same_text(output["stderr"], c.stderr_text));
  }
}

TEST(ShellExecute, AFloodOfOutputRaisesPeakMemoryByLittle) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "AddressSanitizer keeps freed memory resident in its quarantine";
#endif
  {
    std::ofstream clear_refs("/proc/self/clear_refs");
    clear_refs << "5" << std::flush;  // the peak back to what is resident now
    // The flush above forces the write, so a refusal by the kernel shows in the stream state here.
    ASSERT_TRUE(clear_refs.good());
  }
  const auto peak_before = status_kib("VmHWM");
  // 64 MiB of NUL bytes, each six characters in the JSON answer.
  auto outcome = run(shell_json("head -c 67108864 /dev/zero").dump());
  // Taken before the answer is parsed, so the test's own copies do not count towards the growth.
  const auto growth_mib = (status_kib("VmHWM") - peak_before) / 1024;
  ASSERT_TRUE(outcome.has_value()) << outcome.error();
  // The 8 MiB kept become 48 MiB of escapes, which fits the bound. Holding all 64 MiB in escaped
  // form would take 384 MiB.
  EXPECT_LT(growth_mib, 128);
  // NUL bytes are not trimmed as white space, so all 8388608 kept ones remain. The dropped count
  // is 67108864 - 8388608 = 58720256.
  const auto kept = std::string(8 << 20, '\0') + "\n";
  EXPECT_TRUE(
      same_text(parse(*outcome)["stdout"], kept + "[output truncated at 8 MiB; bytes dropped: 58720256]"));
}

TEST(ShellExecute, UnreadableParameters) {
  // The column is that of the last character read: in the cwd case null ends at column 28, and in
  // the timeout_secs case -1 ends at column 35. Empty input has read nothing and reports column 0.
  const std::pair<std::string, std::string> cases[] = {
      {"", "Invalid params: EOF while parsing a value at line 1 column 0"},
      {"{}", "Invalid params: missing field `command` at line 1 column 2"},
      {R"({"command":"true","cwd":null})",
       "Invalid params: invalid type: null, expected a string at line 1 column 28"},
      {R"({"command":"true","timeout_secs":-1})",
       "Invalid params: invalid value: integer `-1`, expected u64 at line 1 column 35"},
      {"[]",
       "Invalid params: invalid length 0, expected struct ShellParams with 3 elements at line 1 column 2"},
  };
  for (const auto& [json, error] : cases) EXPECT_EQ(run(json), std::unexpected(error)) << json;
}

TEST(ShellExecute, PositionalParameters) {
  ScratchDirectory dir;
  // An array gives the fields by position: command, cwd, timeout_secs.
  auto outcome = run(nlohmann::json::array({"pwd", dir.path().string(), 5}).dump());
  EXPECT_EQ(parse(outcome.value())["stdout"], fs::canonical(dir.path()).string());
}

}  // namespace
}  // namespace corvane_client::tools::shell
