// Long abuse runs on loopback, each bounded in time and count (scripts/test --full): broken
// and oversized frames, a burst of 10,000 requests, 1,000 shell commands at once, Chrome
// killed under a tool call, and a file system that fills up while a file is written.
#include "served_client.hpp"

#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sys/mount.h>
#include <thread>

using namespace corvane_e2e;

namespace {

// GTEST_SKIP returns from the function it stands in, so this is a macro: in a helper function it
// would leave only the helper and the test would run on. It comes first in each test, before a
// client is started.
#define SKIP_UNLESS_FULL() \
  if (!full_tests_enabled()) GTEST_SKIP() << "a long fault run: scripts/test --full"

std::string frame_of(const std::string& request_id, const std::string& tool, std::string parameters) {
  return corvane_test::make_request(request_id, tool, std::move(parameters)).SerializeAsString();
}

}  // namespace

// `sessions` is the number of the session in use. The client stays the same process throughout, so
// its standard error accumulates: the first frame waits for one session error and then for session
// 2, the second frame for two errors and session 3. After the seven fixed frames the count stands
// at 8.
TEST(FaultRun, BrokenAndOversizedFramesEndOnlyTheSession) {
  SKIP_UNLESS_FULL();
  ServedClient served({.chrome_on_path = false});
  ASSERT_TRUE(served.init);
  // The first entry passes its length because its first byte is a NUL, at which a plain literal
  // would end. In the 4 MiB case the parameters alone fill 4 MiB, so the id and tool name take the
  // frame over it.
  const std::vector<std::pair<std::string, std::string>> frames = {
      {"tag 0", std::string("\x00\x01", 2)},
      {"wire type 7", "\x0f"},
      {"length past the end", "\x0a\x10short"},
      {"request_id not UTF-8", "\x0a\x02\xc3\x28"},
      {"stray end of group", "\x0c"},
      {"over 4 MiB", frame_of("big", "glob", std::string(4 * 1024 * 1024, ' '))},
      {"64 MiB", frame_of("huge", "glob", std::string(64 * 1024 * 1024, ' '))},
  };
  std::size_t sessions = 1;
  for (const auto& [what, bytes] : frames) {
    SCOPED_TRACE(what);
    auto session = served.server.wait_session(sessions);
    ASSERT_TRUE(session);
    session->send_raw(bytes);
    // The stream fails, the session error is reported, and the client comes back.
    EXPECT_TRUE(session->wait_done());
    EXPECT_TRUE(served.client.wait_for_stderr("[grpc] Session error: ", sessions));
    auto next = served.server.wait_session(++sessions);
    ASSERT_TRUE(next) << "no new session";
    // The first answer on a session is the client's `__init__`; it is taken here before the
    // request is sent.
    ASSERT_TRUE(next->next_response());
    // A pattern that matches nothing is enough: the point is that the new session serves a tool,
    // and this client has no Chrome on its PATH.
    ASSERT_TRUE(next->send("alive", "glob", R"({"pattern":"nothing-*"})"));
    const auto alive = next->response_for("alive");
    ASSERT_TRUE(alive && alive->success()) << describe(alive);
  }

  // Random bytes: each frame either fails the stream or is read as some request; either way
  // the client answers a keep-alive afterwards, on the same session or the next one.
  std::mt19937 random(20261217);
  // The seed is fixed, so every run sends the same 30 frames, each of 1 to 64 bytes. `sessions`
  // moves on only when a round cost a session; otherwise the next round reuses the one still open.
  for (int round = 0; round < 30; ++round) {
    std::string bytes(1 + random() % 64, '\0');
    for (auto& byte : bytes) byte = static_cast<char>(random());
    auto session = served.server.wait_session(sessions);
    ASSERT_TRUE(session);
    session->send_raw(bytes);
    // Sent behind the random bytes on the same stream, so an answer shows that the client got past
    // them.
    session->send("__keepalive__", "");
    bool answered = false;
    // Polls in short steps so that a stream that has ended is noticed at once instead of after the
    // full wait.
    for (const auto until = Clock::now() + corvane_test::GENEROUS_WAIT;
         !answered && !session->wait_done(0s) && Clock::now() < until;)
      answered = session->response_for("__keepalive__", 100ms).has_value();
    if (!answered) {
      auto next = served.server.wait_session(++sessions);
      ASSERT_TRUE(next) << "round " << round << ": neither answered nor reconnected";
      ASSERT_TRUE(next->next_response());
    }
  }
  EXPECT_TRUE(served.client.running());
  RecordProperty("sessions", static_cast<int>(sessions));
}

// The requests go out in one loop with no wait for answers. The four kinds take turns, which makes
// 2,500 keep-alives and 7,500 requests with ids of their own.
TEST(FaultRun, TenThousandRequestsInABurstAreEachAnsweredOnce) {
  SKIP_UNLESS_FULL();
  ServedClient served({.chrome_on_path = false});
  ASSERT_TRUE(served.init);
  constexpr int REQUESTS = 10'000;
  std::map<std::string, std::string> expected;  // request id -> output or error
  int keepalives = 0;
  for (int i = 0; i < REQUESTS; ++i) {
    const auto id = fmt::format("r{}", i);
    switch (i % 4) {
      case 0:
        // Keep-alives all share one id, so they can only be counted, not matched one by one.
        served.session->send("__keepalive__", "");
        ++keepalives;
        break;
      case 1:
        served.session->send(id, "nope");
        expected[id] = "Unknown tool: nope";
        break;
      case 2:
        served.session->send(id, "glob", R"({"pattern":"nothing-*"})");
        expected[id] = R"({"count":0,"files":[]})";
        break;
      case 3:
        served.session->send(id, "shell_execute", fmt::format(R"({{"command":"echo {}"}})", i));
        // The comparison is on the exact text, including key order. The newline that echo prints
        // is not expected: for i = 3 stdout is "3".
        expected[id] = fmt::format(R"({{"exit_code":0,"stderr":"","stdout":"{}"}})", i);
        break;
    }
  }
  const auto until = Clock::now() + 300s;
  // The extra one is the `__init__` answer, so the wait ends at 10,001 responses. Running out of
  // time is not reported here; the counts below then fall short.
  while (served.session->responses().size() < 1u + REQUESTS && Clock::now() < until)
    std::this_thread::sleep_for(100ms);
  std::map<std::string, int> seen;
  int keepalive_answers = 0;
  for (const auto& response : served.session->responses()) {
    if (response.request_id() == "__keepalive__") {
      ++keepalive_answers;
      continue;
    }
    if (response.request_id() == "__init__") continue;
    ++seen[response.request_id()];
    const auto& text = response.success() ? response.output() : response.error();
    EXPECT_EQ(text, expected[response.request_id()]) << response.request_id();
  }
  EXPECT_EQ(keepalive_answers, keepalives);
  EXPECT_EQ(seen.size(), expected.size());
  for (const auto& [id, count] : seen) EXPECT_EQ(count, 1) << id;
  EXPECT_TRUE(served.client.running());
}

// Each command sleeps for two seconds so that they pile up and run side by side. Answers are
// fetched by id, so the order in which they finish does not matter.
TEST(FaultRun, AThousandConcurrentShellCommandsAreEachAnswered) {
  SKIP_UNLESS_FULL();
  ServedClient served({.chrome_on_path = false});
  ASSERT_TRUE(served.init);
  constexpr int COMMANDS = 1000;
  for (int i = 0; i < COMMANDS; ++i)
    served.session->send(fmt::format("sh{}", i), "shell_execute",
                         fmt::format(R"({{"command":"sleep 2; echo {}"}})", i));
  int succeeded = 0, refused = 0;
  for (int i = 0; i < COMMANDS; ++i) {
    const auto response = served.session->response_for(fmt::format("sh{}", i), 300s);
    ASSERT_TRUE(response) << "no answer for command " << i;
    if (response->success()) {
      EXPECT_EQ(response->output(), fmt::format(R"({{"exit_code":0,"stderr":"","stdout":"{}"}})", i));
      ++succeeded;
    } else {
      // Out of processes or descriptors is an answer too, never a crash.
      EXPECT_TRUE(response->error().starts_with("Failed to spawn command: ")) << response->error();
      ++refused;
    }
  }
  // How many commands are refused depends on the machine's limits, so the split is recorded, not
  // asserted.
  RecordProperty("succeeded", succeeded);
  RecordProperty("refused", refused);
  EXPECT_EQ(succeeded + refused, COMMANDS);
  EXPECT_TRUE(served.client.running());
}

TEST(FaultRun, ChromeKilledUnderAToolCallGivesADevToolsErrorAndTheClientStays) {
  SKIP_UNLESS_FULL();
  ServedClient served;
  ASSERT_TRUE(served.init);
  // Opening a page first makes sure that Chrome is up before its process is looked for.
  const auto opened = served.call("open", "new_page", R"({"url":"about:blank"})", 120s);
  ASSERT_TRUE(opened && opened->success()) << describe(opened);
  const auto chrome = served.client.children_named("chromium");
  ASSERT_EQ(chrome.size(), 1u);

  // A script that keeps Chrome busy for a minute; Chrome dies under it.
  ASSERT_TRUE(served.session->send(
      "busy", "evaluate_script",
      R"js({"expression":"(() => { const end = Date.now() + 60000; while (Date.now() < end) {} return 1; })()"})js"));
  // Gives the script time to start, so that the kill lands during the evaluation and not before
  // it.
  std::this_thread::sleep_for(2s);
  ASSERT_EQ(::kill(chrome.front(), SIGKILL), 0);
  const auto busy = served.session->response_for("busy");
  ASSERT_TRUE(busy) << "the tool call never ended";
  // The lost connection arrives as the tool's output text, not in the response's error field.
  EXPECT_EQ(busy->output(), R"({"text":"Evaluation error: WebSocket connection closed unexpectedly"})")
      << describe(busy);

  // Later browser calls answer (whatever they say), local tools are untouched.
  const auto after = served.call("after", "list_pages", "{}");
  EXPECT_TRUE(after) << "a browser call after Chrome died was never answered";
  RecordProperty("list_pages_after_chrome_died", describe(after));
  const auto local = served.call("local", "shell_execute", R"({"command":"echo still here"})");
  ASSERT_TRUE(local && local->success()) << describe(local);
  EXPECT_TRUE(served.client.running());
}

TEST(FaultRun, AFileSystemFillingUpUnderAWriteKeepsTheOldContent) {
  SKIP_UNLESS_FULL();
  ServedClient served({.chrome_on_path = false});
  ASSERT_TRUE(served.init);
  const auto volume = served.client.directory() / "small";
  std::filesystem::create_directories(volume);
  // Mounting needs privileges that the test's user may lack; the test is then skipped.
  if (::mount("tmpfs", volume.c_str(), "tmpfs", 0, "size=64k") != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
  // Created only once the mount has succeeded, and destroyed before `served`, also when an ASSERT
  // returns early. MNT_DETACH takes the mount out of the tree even while a file on it is still
  // open.
  struct Unmount {
    std::filesystem::path path;
    ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
  } unmount{volume};

  const auto file = (volume / "kept.txt").string();
  const std::string old_content = "the old content\nsecond line\n";
  const auto written =
      served.call("w1", "file_write", nlohmann::json({{"file_path", file}, {"content", old_content}}).dump());
  ASSERT_TRUE(written && written->success()) << describe(written);
  // Four times the size of the 64 KiB volume, so neither write can fit.
  const std::string big(256 * 1024, 'x');
  const std::string no_space = "No space left on device (os error 28)";
  const std::vector<std::pair<std::string, nlohmann::json>> writes = {
      {"file_write", {{"file_path", file}, {"content", big}}},
      {"file_edit", {{"file_path", file}, {"old_string", "second line"}, {"new_string", big}}},
  };
  // Both tools must fail with the same message. "second line" occurs once in the old content, so
  // the edit finds its match and fails only when writing.
  for (const auto& [tool, parameters] : writes) {
    SCOPED_TRACE(tool);
    const auto response = served.call(tool, tool, parameters.dump());
    ASSERT_TRUE(response);
    EXPECT_FALSE(response->success());
    EXPECT_EQ(response->error(), fmt::format("Cannot write {}: {}", file, no_space));
    std::ifstream in(file, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), old_content);
  }
  // Nothing half-written is left behind, so the small volume is usable again.
  std::size_t entries = 0;
  // Only kept.txt may be there; a leftover temporary file would make it two.
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(volume)) ++entries;
  EXPECT_EQ(entries, 1u);
  const auto small =
      served.call("w2", "file_write", nlohmann::json({{"file_path", file}, {"content", "new"}}).dump());
  ASSERT_TRUE(small && small->success()) << describe(small);
  EXPECT_TRUE(served.client.running());
}
