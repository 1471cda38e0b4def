// The stream's own rules, end to end: keep-alives answered among many outstanding tool
// responses, cancels, and two requests that share one id.
#include "eventually.hpp"
#include "served_client.hpp"

#include <fmt/format.h>

#include <filesystem>
#include <map>
#include <thread>

using namespace corvane_e2e;
using corvane_test::eventually;

namespace {

// An id that was never answered has no entry: `count` gives 0 for it, while `at` throws.
std::map<std::string, int> count_by_id(const std::vector<corvane::ToolResponse>& responses) {
  std::map<std::string, int> counts;
  for (const auto& response : responses) ++counts[response.request_id()];
  return counts;
}

}  // namespace

TEST(StreamRules, KeepAlivesAreAnsweredAmongFortyOutstandingToolCalls) {
  ServedClient served({.chrome_on_path = false});
  ASSERT_TRUE(served.init);
  // Keep-alives go out at i = 0, 4, ... 36, which makes 10. The expected count 40 / 4 holds
  // because the division leaves no remainder.
  constexpr int CALLS = 40, keepalive_every = 4;
  for (int i = 0; i < CALLS; ++i) {
    // Sent without waiting for answers; the two-second sleep keeps many calls outstanding while
    // the keep-alives come in.
    ASSERT_TRUE(served.session->send(fmt::format("s{}", i), "shell_execute",
                                     fmt::format(R"({{"command":"sleep 2; echo {}"}})", i)));
    if (i % keepalive_every == 0) { ASSERT_TRUE(served.session->send("__keepalive__", "__cancel__", "{}")); }
  }
  for (int i = 0; i < CALLS; ++i) {
    // Fetched by id, since concurrent commands may finish in any order.
    const auto response = served.session->response_for(fmt::format("s{}", i), 60s);
    ASSERT_TRUE(response) << "no answer for s" << i;
    EXPECT_EQ(response->output(), fmt::format(R"({{"exit_code":0,"stderr":"","stdout":"{}"}})", i));
  }
  // A keep-alive request whose tool name is "__cancel__" is only a keep-alive.
  ASSERT_TRUE(served.session->send("after", "glob", R"({"pattern":"nothing-*"})"));
  // Waiting for the last request's answer before taking the list below makes sure that it is in
  // there.
  ASSERT_TRUE(served.session->response_for("after"));
  const auto all = served.session->responses();
  const auto counts = count_by_id(all);
  EXPECT_EQ(counts.at("__keepalive__"), CALLS / keepalive_every);
  // 1 + 40 + 10 + 1 = 52, so a doubled or stray response fails here even if each awaited id was
  // answered.
  EXPECT_EQ(all.size(), 1u + CALLS + CALLS / keepalive_every + 1u);  // "__init__" first, "after" last
  for (const auto& response : all) {
    if (response.request_id() == "__keepalive__") {
      // The exact encoding: a tag, the length 13 and the 13 characters of the id, then field 2 as
      // true, 17 bytes in all. Empty strings are left out of the message, so any output or error
      // text would show up as extra bytes.
      EXPECT_EQ(response.SerializeAsString(), std::string("\x0a\x0d__keepalive__\x10\x01", 17));
    }
  }
}

TEST(StreamRules, CancelStopsASleepingShellCommandAndIsNeverAnswered) {
  ServedClient served({.chrome_on_path = false});
  ASSERT_TRUE(served.init);
  const auto started = served.client.directory() / "started";
  const auto finished = served.client.directory() / "finished";
  ASSERT_TRUE(served.session->send(
      "slow", "shell_execute",
      fmt::format(R"({{"command":"touch {}; sleep 4; touch {}"}})", started.string(), finished.string())));
  // The marker file proves that the command is running; a cancel sent earlier could arrive before
  // there was a shell to stop.
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(started); }));
  // The additional "note" field must not keep the cancel from being understood.
  ASSERT_TRUE(served.session->send("c1", "__cancel__", R"({"target_request_id":"slow","note":1})"));
  EXPECT_TRUE(served.client.wait_for_stderr("[grpc] cancelled in-flight tool slow\n"));
  // The shell was killed: its command never finishes, and no answer comes, not even later.
  std::this_thread::sleep_for(6s);
  // The wait of 6 s outlasts the command's 4 s sleep, so a shell that had survived would have
  // created the file by now.
  EXPECT_FALSE(std::filesystem::exists(finished));
  // Its answer shows that the stream still works after the cancel, so the missing answers are not
  // due to a dead connection.
  ASSERT_TRUE(served.session->send("__keepalive__", ""));
  ASSERT_TRUE(served.session->response_for("__keepalive__"));
  const auto counts = count_by_id(served.session->responses());
  EXPECT_EQ(counts.count("slow"), 0u);
  EXPECT_EQ(counts.count("c1"), 0u);
  // A second cancel for the same id finds nothing and says nothing.
  ASSERT_TRUE(served.session->send("c2", "__cancel__", R"({"target_request_id":"slow"})"));
  // Sent after the second cancel on the same stream, so its answer indicates that the client has
  // already read that cancel.
  ASSERT_TRUE(served.session->send("__keepalive__", ""));
  ASSERT_TRUE(served.session->response_for("__keepalive__"));
  EXPECT_TRUE(served.client.wait_for_stderr("cancelled in-flight tool", 1, 0s));
  // The log text is cumulative: the first cancel's line is still there, and only a second
  // occurrence would mean that the repeated cancel found something.
  EXPECT_FALSE(served.client.wait_for_stderr("cancelled in-flight tool", 2, 1s));
}

TEST(StreamRules, TwoRequestsWithOneIdAreBothServedAndACancelReachesTheLater) {
  ServedClient served({.chrome_on_path = false});
  ASSERT_TRUE(served.init);
  // Both answered, each under the shared id.
  ASSERT_TRUE(served.session->send("twin", "shell_execute", R"({"command":"echo one"})"));
  // The sleep makes this one finish last, so the two answers under the shared id come in a known
  // order.
  ASSERT_TRUE(served.session->send("twin", "shell_execute", R"({"command":"sleep 1; echo two"})"));
  const auto first = served.session->response_for("twin");
  const auto second = served.session->response_for("twin");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->output(), R"({"exit_code":0,"stderr":"","stdout":"one"})");
  EXPECT_EQ(second->output(), R"({"exit_code":0,"stderr":"","stdout":"two"})");

  // The later request holds the id's cancel handle: the cancel stops it, the earlier runs on.
  ASSERT_TRUE(served.session->send("dup", "shell_execute", R"({"command":"sleep 2; echo earlier"})"));
  // Long enough to be still running when the cancel arrives.
  ASSERT_TRUE(served.session->send("dup", "shell_execute", R"({"command":"sleep 30; echo later"})"));
  ASSERT_TRUE(served.session->send("cancel", "__cancel__", R"({"target_request_id":"dup"})"));
  EXPECT_TRUE(served.client.wait_for_stderr("[grpc] cancelled in-flight tool dup\n"));
  const auto earlier = served.session->response_for("dup");
  ASSERT_TRUE(earlier);
  EXPECT_EQ(earlier->output(), R"({"exit_code":0,"stderr":"","stdout":"earlier"})");
  // Left alone, the later command would take 30 s, so this wait does not show that it was killed;
  // it catches an answer sent because of the cancel.
  EXPECT_FALSE(served.session->response_for("dup", 3s)) << "the cancelled request was answered";
}
