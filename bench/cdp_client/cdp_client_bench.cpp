// Side-by-side figures for the DevTools client and puppeteer-core on the same Chromium:
// launch to first command, "Runtime.evaluate" round trip (p50) and throughput with 64 commands
// outstanding, and the accessibility tree of a 10,000-element page.
//   cdp_client_bench [CHROME_BINARY] [ROUNDS] [LAUNCHES]

#include "cdp_client/accessibility.hpp"
#include "cdp_client/browser.hpp"
#include "cdp_client/page.hpp"
#include "cdp_client/target.hpp"

#include "common/heap_limits.hpp"
#include "common/unbounded_channel.hpp"

#include <boost/asio.hpp>
#include <fmt/format.h>

#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <vector>

namespace asio = boost::asio;
using namespace cdp_client;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

// Keeps the fraction, so callers divide by 1e3 for milliseconds or by 1e6 for seconds without
// losing precision.
double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

// Sorts its own copy, so the caller's samples keep their order. An even count yields the upper of
// the two middle values: of 4 samples, index 2, the third smallest. There must be at least one
// sample.
double median(std::vector<double> values) {
  std::ranges::sort(values);
  return values[values.size() / 2];
}

// Ends the whole process with status 1 on an error, so code after a call can rely on the value.
// Some callers drop the returned value and use the call only as a check.
template <class T>
T value_or_die(CdpResult<T> result, const char* what) {
  if (!result) {
    fmt::print(stderr, "{}: {}\n", what, result.error().text());
    std::exit(1);
  }
  return std::move(*result);
}

// Both sides draw on this: measure launches with it, and run_puppeteer copies its extra_args, so a
// flag added there reaches both browsers.
LaunchConfig launch_config(const std::string& chrome) {
  LaunchConfig config;
  config.executable_path = chrome;
  config.headless = true;
  config.temp_profile = true;
  config.extra_args = {"--no-sandbox"};
  return config;
}

// Holds its own reference to the browser until the process has been waited for. The wait blocks
// the thread that runs the coroutines, so nothing else may be in progress here.
asio::awaitable<void> close_browser(std::shared_ptr<Browser> browser) {
  BrowserSession session{browser->connection()};
  co_await session.send_command("Browser.close", json::object());
  ::waitpid(browser->pid(), nullptr, 0);
}

// The times are medians over their rounds; the throughput comes from a single run and the node
// count from the last round.
struct Figures {
  double launch_ms = 0;
  double evaluate_p50_us = 0;
  double throughput_per_s = 0;
  double ax_round_trip_ms = 0;
  double ax_build_ms = 0;  // our read and build of the same answer
  std::size_t ax_nodes = 0;
};

asio::awaitable<Figures> measure(std::string chrome, int rounds, int launches) {
  Figures figures;
  std::vector<double> launch_times;
  // With 5 launches the body runs 6 times, for i from -1 to 4, and 5 times are recorded.
  for (int i = -1; i < launches; ++i) {  // the first, unmeasured, warms the disk caches
    auto start = Clock::now();
    auto launched = co_await Browser::launch(launch_config(chrome));
    auto browser = value_or_die(std::move(launched), "launch");
    BrowserSession first{browser->connection()};
    auto version = co_await first.send_command("Browser.getVersion", json::object());
    value_or_die(std::move(version), "first command");
    // The clock is read before the browser is closed, so shutdown is not part of the launch
    // figure.
    if (i >= 0) launch_times.push_back(micros(Clock::now() - start) / 1e3);
    co_await close_browser(browser);
  }
  figures.launch_ms = median(launch_times);

  auto launched = co_await Browser::launch(launch_config(chrome));
  auto browser = value_or_die(std::move(launched), "launch");
  BrowserSession session{browser->connection()};
  auto created = co_await target::create_target(session, "about:blank", false);
  auto target_id = value_or_die(std::move(created), "page");
  auto attached = co_await session.attach_to_target(target_id);
  CdpPage page;
  page.session = value_or_die(std::move(attached), "attach");
  page.target_id = target_id;
  const json evaluate = {{"expression", "1+1"}};

  // Unmeasured calls first, so that the latencies below describe a session already in use.
  for (int i = 0; i < 200; ++i) co_await page.session.send_command("Runtime.evaluate", evaluate);
  std::vector<double> latencies;
  for (int i = 0; i < rounds; ++i) {
    auto start = Clock::now();
    auto answer = co_await page.session.send_command("Runtime.evaluate", evaluate);
    value_or_die(std::move(answer), "evaluate");
    latencies.push_back(micros(Clock::now() - start));
  }
  figures.evaluate_p50_us = median(latencies);

  // With 5,000 rounds, 20,000 commands are shared among the 64 workers.
  const int total = rounds * 4;
  int sent = 0;
  auto executor = co_await asio::this_coro::executor;
  auto start = Clock::now();
  auto [done, finished] = common::make_unbounded_channel<int>();
  for (int w = 0; w < 64; ++w)
    asio::co_spawn(
        executor,
        [&, w, done = done]() -> asio::awaitable<void> {
          // No suspension lies between this test and the increment, and a single thread runs the
          // context, so exactly `total` commands are sent without a lock. Each worker awaits its
          // answer before sending again, which caps the outstanding commands at 64.
          while (sent < total) {
            ++sent;
            auto answer = co_await page.session.send_command("Runtime.evaluate", evaluate);
            value_or_die(std::move(answer), "evaluate");
          }
          done.send(w);
        },
        asio::detached);
  // One message per worker, whatever its value. The workers refer to locals of this coroutine, so
  // it must not go on before all of them are through.
  for (int w = 0; w < 64; ++w) co_await finished.receive();
  figures.throughput_per_s = total / (micros(Clock::now() - start) / 1e6);

  // The closing 0 becomes the script's result; otherwise the assignment would yield the whole
  // markup string, to be sent back in the answer.
  auto filled = co_await page.evaluate(R"(
    document.body.innerHTML = Array.from({length: 10000}, (_, i) =>
      '<button>Item ' + i + '</button>').join(''); 0)");
  value_or_die(std::move(filled), "page of 10,000 elements");
  std::vector<double> round_trips;
  std::vector<double> builds;
  for (int i = 0; i < 5; ++i) {
    auto begin = Clock::now();
    auto fetched = co_await accessibility::get_full_ax_tree(page.session);
    auto nodes = value_or_die(std::move(fetched), "AX tree");
    auto tree = accessibility::build_accessibility_tree(nodes);
    // Covers the request, the reading and the build; the tree is freed only after the clock is
    // read.
    round_trips.push_back(micros(Clock::now() - begin) / 1e3);
    figures.ax_nodes = nodes.size();

    // Our share of that: reading the nodes from the message's text and building the tree.
    auto answer = co_await page.session.send_command_raw("Accessibility.getFullAXTree", json::object());
    auto raw = value_or_die(std::move(answer), "AX tree");
    // Restarted once the raw answer is here, so that the wait for Chromium stays out of this
    // figure.
    begin = Clock::now();
    auto read = accessibility::read_ax_answer(raw);
    auto built = accessibility::build_accessibility_tree(value_or_die(std::move(read), "AX read"));
    builds.push_back(micros(Clock::now() - begin) / 1e3);
  }
  figures.ax_round_trip_ms = median(round_trips);
  figures.ax_build_ms = median(builds);
  co_await close_browser(browser);
  co_return figures;
}

// If node cannot be started or prints no valid JSON, the result is a discarded value instead of an
// exception.
json run_puppeteer(const std::string& chrome, int rounds, int launches) {
  // The same command line as ours, minus what puppeteer adds itself.
  json args = {"--headless=new", "--disable-extensions"};
  for (std::string_view flag : DEFAULT_FLAGS) args.push_back(flag);
  for (const std::string& extra : launch_config(chrome).extra_args) args.push_back(extra);
  args.push_back("--remote-debugging-port=0");
  // Single quotes keep the JSON, with its double quotes, one shell argument; no path or flag may
  // itself contain a single quote.
  std::string command =
      fmt::format("node '{}' '{}' {} {} '{}'", PUPPETEER_BENCH_SCRIPT, chrome, rounds, launches, args.dump());
  std::string output;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    ::pclose(pipe);
  }
  return json::parse(output, nullptr, false);
}

}  // namespace

int main(int argc, char** argv) {
  common::heap_limits::keep_little_free_memory();  // as the client does
  const std::string chrome = argc > 1 ? argv[1] : "/usr/lib/chromium/chromium";
  // Rounds and launches must both be at least 1, as the medians need a sample; atoi turns text
  // that is no number into 0.
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5000;
  const int launches = argc > 3 ? std::atoi(argv[3]) : 5;

  asio::io_context context;
  auto ours_future = asio::co_spawn(context, measure(chrome, rounds, launches), asio::use_future);
  // Returns when the coroutine has finished, so the future is ready below, where get rethrows
  // whatever measure threw.
  context.run();
  Figures ours = ours_future.get();
  // Started only after our own run is over, so the two do not compete for the processor.
  json theirs = run_puppeteer(chrome, rounds, launches);
  // A missing key or unusable output shows as 0 in the table.
  auto their = [&](const char* key) { return theirs.is_object() ? theirs.value(key, 0.0) : 0.0; };

  fmt::print("{:<44}{:>14}{:>16}\n", "", "cdp_client", "puppeteer-core");
  fmt::print("{:<44}{:>14.1f}{:>16.1f}\n", "launch to first command (ms, median)", ours.launch_ms,
             their("launch_ms"));
  fmt::print("{:<44}{:>14.1f}{:>16.1f}\n", "Runtime.evaluate 1+1 round trip (us, p50)", ours.evaluate_p50_us,
             their("evaluate_p50_us"));
  fmt::print("{:<44}{:>14.0f}{:>16.0f}\n", "throughput, 64 outstanding (commands/s)", ours.throughput_per_s,
             their("throughput_per_s"));
  fmt::print("{:<44}{:>14.1f}{:>16.1f}\n", "getFullAXTree, 10,000 elements (ms)", ours.ax_round_trip_ms,
             their("ax_round_trip_ms"));
  fmt::print("{:<44}{:>14.1f}{:>16}\n", "  of which read + build (ms)", ours.ax_build_ms, "-");
  fmt::print("{:<44}{:>14}\n", "  AX nodes", ours.ax_nodes);
  // Above 1 means our client is faster. The share sets read and build against the full round trip:
  // 20 ms of 80 ms prints 25%.
  fmt::print("throughput ratio {:.2f}x, AX share {:.0f}%\n",
             ours.throughput_per_s / their("throughput_per_s"),
             100 * ours.ax_build_ms / ours.ax_round_trip_ms);
}
