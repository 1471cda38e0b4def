// The connection as the user sees it in the status window, read off the X server, while the
// server ends the stream, goes away and comes back; Chrome outlives every reconnection.
#include "http_server.hpp"
#include "served_client.hpp"
#include "status_window_probe.hpp"

#include <fmt/format.h>

#include <thread>

using namespace corvane_e2e;
using corvane_test::HttpServer;

namespace {

// Calibrated on this window: a line of coloured text is several hundred pixels, the large PIN
// about a thousand bright ones beyond the heading's few hundred.
constexpr int A_LINE = 100;
constexpr int PIN_SHOWN = 1000;
// The window repaints at least every 500 ms; the rest is slack for a loaded machine.
constexpr auto SHOWS_WITHIN = 1500ms;

bool disconnected(const WindowColours& colours) { return colours.red >= A_LINE; }
bool connected(const WindowColours& colours) {
  // The PIN and, besides the browser line, the green session line.
  return colours.red < A_LINE && colours.amber < A_LINE && colours.bright >= PIN_SHOWN &&
         colours.green >= 3 * A_LINE;
}

// Polls the window until `shown` holds; returns how long that took.
std::optional<Clock::duration> time_until(StatusWindowProbe& window,
                                          const std::function<bool(const WindowColours&)>& shown,
                                          Clock::duration wait = corvane_test::GENEROUS_WAIT) {
  const auto from = Clock::now();
  while (Clock::now() - from < wait) {
    if (const auto colours = window.colours(); colours && shown(*colours)) return Clock::now() - from;
    std::this_thread::sleep_for(25ms);
  }
  return std::nullopt;
}

std::string seconds(Clock::duration duration) {
  return fmt::format("{:.2f} s", std::chrono::duration<double>(duration).count());
}

}  // namespace

TEST(StatusWindow, ShowsEachStateAndReconnectsEveryThreeSecondsKeepingChrome) {
  HttpServer pages(std::map<std::string, std::string>{
      {"/kept.html", "<title>Kept</title><p>kept across reconnections</p>"}});
  ServedClient served;
  ASSERT_TRUE(served.init);
  StatusWindowProbe window(served.client.pid());

  // Connected: the PIN and the green session line, in a window of the fixed inner size.
  ASSERT_TRUE(time_until(window, connected))
      << "no connected status window of the client on " << std::getenv("DISPLAY");
  EXPECT_EQ(window.size(), std::make_pair(360, 260));

  const auto kept = pages.url("/kept.html");
  const auto opened = served.call("open", "new_page", fmt::format(R"({{"url":"{}"}})", kept), 120s);
  ASSERT_TRUE(opened && opened->success()) << describe(opened);
  const auto chrome = served.client.children_named("chromium");
  ASSERT_EQ(chrome.size(), 1u);

  // The server ends the stream: "Server closed connection" in red, then a new session ~3 s later.
  const auto closed_at = Clock::now();
  served.session->close();
  const auto red = time_until(window, disconnected);
  ASSERT_TRUE(red) << "the window never showed the disconnection";
  EXPECT_LT(*red, SHOWS_WITHIN) << seconds(*red);
  EXPECT_TRUE(served.client.wait_for_stderr("[grpc] Session ended, reconnecting in 3s...\n"));
  // No PIN and no session line while disconnected.
  EXPECT_FALSE(connected(*window.colours()));
  const auto second = served.server.wait_session(2);
  ASSERT_TRUE(second) << "no reconnection";
  const auto reconnected_after = Clock::now() - closed_at;
  EXPECT_GE(reconnected_after, 2800ms) << seconds(reconnected_after);
  EXPECT_LT(reconnected_after, 8s) << seconds(reconnected_after);
  const auto init = second->next_response();
  ASSERT_TRUE(init);
  EXPECT_EQ(init->request_id(), "__init__");
  ASSERT_TRUE(time_until(window, connected)) << "the window did not show the new session";

  // Same Chrome, same page, after the reconnection.
  ASSERT_TRUE(second->send("list", "list_pages"));
  auto listed = second->response_for("list");
  ASSERT_TRUE(listed && listed->success()) << describe(listed);
  EXPECT_NE(listed->output().find(kept), std::string::npos) << listed->output();
  EXPECT_EQ(served.client.children_named("chromium"), chrome);

  // The server goes away: a session error, then refused connections retried quietly every 3 s
  // with the reason in red (the connecting state between two refusals lasts too short to see).
  const auto stopped_at = Clock::now();
  served.server.stop();
  const auto red_again = time_until(window, disconnected);
  ASSERT_TRUE(red_again);
  EXPECT_LT(*red_again, SHOWS_WITHIN) << seconds(*red_again);
  EXPECT_TRUE(served.client.wait_for_stderr("[grpc] Session error: "));
  std::this_thread::sleep_until(stopped_at + 8s);  // two refused attempts at least
  EXPECT_TRUE(disconnected(*window.colours()));
  EXPECT_FALSE(served.client.wait_for_stderr("[grpc] Session error: ", 2, 0s)) << served.client.stderr_text();
  EXPECT_EQ(served.server.registrations().size(), 2u);
  EXPECT_TRUE(served.client.running());

  // And comes back: the next attempt, at most 3 s later, registers again.
  const auto started_at = Clock::now();
  served.server.start();
  const auto third = served.server.wait_session(3);
  ASSERT_TRUE(third) << "no reconnection after the server came back";
  EXPECT_LT(Clock::now() - started_at, 6s) << seconds(Clock::now() - started_at);
  ASSERT_TRUE(third->next_response());
  ASSERT_TRUE(third->send("list", "list_pages"));
  listed = third->response_for("list");
  ASSERT_TRUE(listed && listed->success()) << describe(listed);
  EXPECT_NE(listed->output().find(kept), std::string::npos) << listed->output();
  EXPECT_EQ(served.client.children_named("chromium"), chrome);
}
