// Times take_snapshot on a page of 10,000 elements against puppeteer-core's bare
// "Accessibility.getFullAXTree" round trip on the same page of the same Chromium, with our own
// share step by step; performance_stop_trace after a heavy page load, with the client's own
// throughput and peak memory; and fill of a 1,000-character value. Everything goes through the
// dispatcher on a real Chromium. Run under scripts/with-test-env (a display, a `chromium` on
// PATH, `node`).

#include "message_route.hpp"
#include "message_text.hpp"

#include <browser_tools/dispatcher.hpp>
#include <browser_tools/dispatcher/helpers.hpp>
#include <browser_tools/formatters/snapshot.hpp>

#include <cdp_client/accessibility.hpp>
#include <cdp_client/browser.hpp>
#include <cdp_client/tracing.hpp>
#include <common/heap_limits.hpp>
#include <common/search_path.hpp>
#include <trace_engine/trace_engine.hpp>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <fmt/format.h>
#include <simdjson.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <optional>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace asio = boost::asio;
using browser_tools::BrowserContext;
using browser_tools::BrowserDispatcher;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

namespace {

constexpr int ROUNDS = 7;

double median_ms(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Median wall time of `step` over ROUNDS runs.
template <class Step>
double time_step(Step&& step) {
  std::vector<double> times;
  for (int round = 0; round < ROUNDS; ++round) {
    const auto started = Clock::now();
    step();
    times.push_back(ms_since(started));
  }
  return median_ms(times);
}

asio::awaitable<std::string> text(const BrowserDispatcher& dispatcher, std::string_view tool,
                                  std::string params) {
  auto result = co_await dispatcher.dispatch(tool, params);
  if (!result) throw std::runtime_error(result.error());
  co_return result->value("text", "");
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// The browser-level DevTools URL of a running Chromium: its profile's DevToolsActivePort.
std::string browser_ws_url(pid_t chrome) {
  const std::string command_line = read_file(fmt::format("/proc/{}/cmdline", chrome));
  const std::string flag = "--user-data-dir=";
  const auto at = command_line.find(flag);
  if (at == std::string::npos) throw std::runtime_error("Chromium runs without --user-data-dir");
  const std::string profile = command_line.substr(at + flag.size()).c_str();
  std::istringstream active(read_file(std::filesystem::path(profile) / "DevToolsActivePort"));
  std::string port, path;
  active >> port >> path;
  return fmt::format("ws://127.0.0.1:{}{}", port, path);
}

std::string run_command(const std::string& command) {
  std::string output;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    ::pclose(pipe);
  }
  return output;
}

std::vector<double> puppeteer_ax_round_trips_ms(pid_t chrome, const std::string& target_id) {
  const auto output = run_command(
      fmt::format("node '{}' '{}' '{}' {}", PUPPETEER_AX_SCRIPT, browser_ws_url(chrome), target_id, ROUNDS));
  const auto times = json::parse(output, nullptr, false);
  if (!times.is_array() || times.empty()) throw std::runtime_error("puppeteer-core: " + output);
  return times.get<std::vector<double>>();
}

// User and system time of every thread of the process so far.
double cpu_seconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Memory {
  double rss_mb = 0;
  double hwm_mb = 0;
};

Memory memory() {
  std::istringstream status(read_file("/proc/self/status"));
  Memory memory;
  for (std::string line; std::getline(status, line);) {
    double kb = 0;
    if (std::sscanf(line.c_str(), "VmRSS: %lf kB", &kb) == 1) memory.rss_mb = kb / 1024;
    if (std::sscanf(line.c_str(), "VmHWM: %lf kB", &kb) == 1) memory.hwm_mb = kb / 1024;
  }
  return memory;
}

// The peak resident size starts again from the current one, after freed memory that the
// allocator kept has been handed back, so that an earlier trace's does not hide this one's.
void reset_peak_memory() {
  ::malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";
}

asio::awaitable<void> snapshot_figures(const BrowserDispatcher& dispatcher, const cdp_client::CdpPage& page,
                                       pid_t chrome) {
  // 10,000 elements: 2,000 list items, each holding a link, a button, a text input and a span.
  const auto elements = co_await text(
      dispatcher, "evaluate_script",
      R"({"expression": "document.body.innerHTML = '<input aria-label=\"Long\">' + '<ul>' + Array.from({length: 2000}, (_, i) => `<li><a href=\"#${i}\">Link ${i}</a><button>Go ${i}</button><input aria-label=\"Field ${i}\"><span>Text ${i}</span></li>`).join('') + '</ul>'; document.querySelectorAll('*').length"})");

  const auto lines = co_await text(dispatcher, "take_snapshot", "{}");
  // puppeteer-core's rounds before and after ours, so that a change in the machine's load
  // weighs on both sides alike.
  std::vector<double> puppeteer = puppeteer_ax_round_trips_ms(chrome, page.target_id);
  std::vector<double> bare, snapshot;
  cdp_client::RawMessage answer;
  for (int round = 0; round < ROUNDS; ++round) {
    auto started = Clock::now();
    auto raw = co_await page.session.send_command_raw("Accessibility.getFullAXTree", json::object());
    if (!raw) throw std::runtime_error(raw.error().text());
    bare.push_back(ms_since(started));
    answer = std::move(*raw);
    started = Clock::now();
    co_await text(dispatcher, "take_snapshot", "{}");
    snapshot.push_back(ms_since(started));
  }
  for (double round_trip : puppeteer_ax_round_trips_ms(chrome, page.target_id))
    puppeteer.push_back(round_trip);
  const double puppeteer_ms = median_ms(puppeteer);
  const double bare_ms = median_ms(bare), snapshot_ms = median_ms(snapshot);

  // Our steps after the answer's last byte, one by one on the same answer.
  const std::string_view message = cdp_client::text_of(answer);
  const double copy_ms = time_step([&] { (void)cdp_client::detail::padded_copy(message); });
  const double route_ms = time_step([&] { (void)cdp_client::detail::scan_route(*answer); });
  auto nodes = cdp_client::accessibility::read_ax_answer(answer);
  if (!nodes) throw std::runtime_error(nodes.error().text());
  const double read_ms = time_step([&] { (void)cdp_client::accessibility::read_ax_answer(answer); });
  const auto tree = cdp_client::accessibility::build_accessibility_tree(*nodes);
  const double build_ms =
      time_step([&] { (void)cdp_client::accessibility::build_accessibility_tree(*nodes); });
  const double text_ms =
      time_step([&] { (void)browser_tools::formatters::snapshot::format_snapshot(*tree, false); });
  namespace helpers = browser_tools::dispatcher::helpers;
  const double uids_ms = time_step([&] {
    helpers::UidMap uid_map;
    std::uint32_t counter = 0;
    helpers::assign_uids(*tree, uid_map, counter);
    (void)helpers::to_text_node(*tree, uid_map);
  });
  const double own_ms = copy_ms + route_ms + read_ms + build_ms + text_ms + uids_ms;
  // Freeing the nodes, the tree and the page's previous snapshot: the tool leaves it to another
  // turn of the executor, after the answer.
  std::vector<double> frees;
  for (int round = 0; round < ROUNDS; ++round) {
    auto doomed_nodes = cdp_client::accessibility::read_ax_answer(answer);
    auto doomed_tree = cdp_client::accessibility::build_accessibility_tree(*doomed_nodes);
    helpers::UidMap uid_map;
    std::uint32_t counter = 0;
    helpers::assign_uids(*doomed_tree, uid_map, counter);
    std::optional<browser_tools::TextSnapshot> doomed_snapshot{browser_tools::TextSnapshot{
        helpers::to_text_node(*doomed_tree, uid_map), "1", std::move(uid_map), false}};
    const auto started = Clock::now();
    doomed_nodes->clear();
    doomed_nodes->shrink_to_fit();
    doomed_tree.reset();
    doomed_snapshot.reset();
    frees.push_back(ms_since(started));
  }

  fmt::print("page: {} elements, {} AX nodes, a {:.1f} MB answer, {} snapshot lines\n", elements,
             nodes->size(), static_cast<double>(message.size()) / 1e6,
             std::count(lines.begin(), lines.end(), '\n'));
  fmt::print(
      "take_snapshot, end to end: {:.1f} ms (median of {}); puppeteer-core bare "
      "Accessibility.getFullAXTree: {:.1f} ms (median of {}); ratio {:.2f} (goal <= 1.00)\n",
      snapshot_ms, ROUNDS, puppeteer_ms, puppeteer.size(), snapshot_ms / puppeteer_ms);
  fmt::print("our bare round trip (answer unread): {:.1f} ms; take_snapshot over it: {:.1f} ms\n", bare_ms,
             snapshot_ms - bare_ms);
  fmt::print("our steps after the last byte (median of {} each):\n", ROUNDS);
  fmt::print("  copy for the reader  {:7.1f} ms\n", copy_ms);
  fmt::print("  route (id, error)    {:7.1f} ms\n", route_ms);
  fmt::print("  read AX nodes        {:7.1f} ms\n", read_ms);
  fmt::print("  build the tree       {:7.1f} ms\n", build_ms);
  fmt::print("  snapshot text        {:7.1f} ms\n", text_ms);
  fmt::print("  uids, stored copy    {:7.1f} ms\n", uids_ms);
  fmt::print("  total                {:7.1f} ms = {:.1f}% of puppeteer-core's round trip (goal <= 10%)\n",
             own_ms, 100 * own_ms / puppeteer_ms);
  fmt::print("  after the answer: freeing the nodes, tree and previous snapshot {:.1f} ms\n",
             median_ms(frees));
}

// A page whose load keeps the renderer busy: many elements, restyles and layouts, script with
// deep stacks, then animation frames ("?frames=N", 150 by default), each giving 400 of the
// elements a height they did not have (a box comes round every 10 frames, and 10 is no multiple
// of 7), so that every frame restyles, lays out and paints them; "done" is set when it is over.
std::string heavy_page() {
  return R"(<!doctype html><html><head><title>heavy</title><style>
.box { display: inline-block; width: 20px; height: 20px; margin: 1px; }
</style></head><body><div id="root"></div><script>
const root = document.getElementById('root');
const frame_count = Number(new URLSearchParams(location.search).get('frames') || 150);
function fib(n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }
for (let i = 0; i < 4000; ++i) {
  const box = document.createElement('div');
  box.className = 'box';
  box.textContent = i % 10;
  root.appendChild(box);
}
for (let i = 0; i < 200; ++i) {
  root.children[i * 10].style.width = (20 + i % 7) + 'px';
  void root.offsetHeight;
  fib(12);
}
let frames = 0;
function frame() {
  for (let i = 0; i < 400; ++i) root.children[(frames * 400 + i) % 4000].style.height = (18 + frames % 7) + 'px';
  fib(16);
  if (++frames < frame_count) requestAnimationFrame(frame); else window.done = true;
}
requestAnimationFrame(frame);
</script></body></html>)";
}

// With the heavy page's 150 frames, about 100 MB of trace.
constexpr std::string_view TRACE_CATEGORIES =
    "-*,devtools.timeline,disabled-by-default-devtools.timeline,"
    "disabled-by-default-devtools.timeline.frame,disabled-by-default-devtools.timeline.stack,"
    "disabled-by-default-devtools.timeline.invalidationTracking,v8.execute,"
    "disabled-by-default-v8.cpu_profiler,blink.user_timing,loading,latencyInfo,"
    "disabled-by-default-devtools.screenshot";

// A lighter load of the same page, for the stop end to end when Chrome cannot send the full
// trace within the stop's 30 s wait.
constexpr int LIGHTER_FRAMES = 20;

constexpr std::string_view WAIT_FOR_DONE =
    R"js({"expression": "new Promise(r => { const w = () => window.done ? r(1) : setTimeout(w, 50); w(); })"})js";

asio::awaitable<void> load_traced(const BrowserDispatcher& dispatcher, const std::string& url) {
  const std::string navigate = json{{"url", url}}.dump();
  co_await text(dispatcher, "navigate_page", navigate);
  co_await text(dispatcher, "evaluate_script", std::string(WAIT_FOR_DONE));
}

// Notes when the first event arrives.
asio::awaitable<void> note_arrival(cdp_client::EventReceiver events,
                                   std::shared_ptr<std::atomic<Clock::time_point>> arrived) {
  co_await events.receive();
  arrived->store(Clock::now());
}

double seconds_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

struct ToolStop {
  double all_ms = 0;
  double after_complete_ms = 0;  // negative when the stop gave up waiting first
  std::uint64_t events = 0;
  double trace_mb = 0;
  Memory before, after;
};

// performance_stop_trace through the dispatcher after a traced load of `url`: timed from the
// moment Chrome reports the trace complete, with the peak resident memory while it runs.
asio::awaitable<ToolStop> stop_through_tool(const BrowserDispatcher& dispatcher,
                                            const cdp_client::CdpPage& page, const std::string& url) {
  co_await text(dispatcher, "navigate_page", R"({"url": "about:blank"})");
  const std::string start_params = json{{"categories", TRACE_CATEGORIES}}.dump();
  co_await text(dispatcher, "performance_start_trace", start_params);
  co_await load_traced(dispatcher, url);
  auto subscribe = page.session.subscribe_events("Tracing.tracingComplete");
  auto complete = co_await std::move(subscribe);
  auto completed_at = std::make_shared<std::atomic<Clock::time_point>>(Clock::time_point());
  asio::co_spawn(co_await asio::this_coro::executor, note_arrival(std::move(complete), completed_at),
                 asio::detached);
  // The same messages as the tool's (shared, not copied), only to learn the trace's size.
  auto subscribe_data = page.session.subscribe_raw_events("Tracing.dataCollected");
  auto data = co_await std::move(subscribe_data);
  ToolStop stop;
  reset_peak_memory();
  stop.before = memory();
  const auto stop_started = Clock::now();
  const auto summary = co_await text(dispatcher, "performance_stop_trace", "{}");
  const auto stopped = Clock::now();
  stop.after = memory();
  if (!summary.starts_with("## Performance Trace Summary")) fmt::print("unexpected summary: {}\n", summary);
  // Chrome sends the whole trace before it takes a new start.
  for (asio::steady_timer pause(co_await asio::this_coro::executor);
       completed_at->load() == Clock::time_point();) {
    pause.expires_after(std::chrono::milliseconds(100));
    co_await pause.async_wait(asio::use_awaitable);
  }
  for (cdp_client::tracing::TraceEventsText events; auto message = data.try_receive();) {
    events.add(*message);
    for (auto part : events.parts()) stop.trace_mb += static_cast<double>(part.size()) / 1e6;
    events.take();
  }
  stop.after.rss_mb = memory().rss_mb;  // without the messages held for the size
  stop.all_ms = seconds_between(stop_started, stopped) * 1e3;
  stop.after_complete_ms = seconds_between(completed_at->load(), stopped) * 1e3;
  auto ctx = co_await dispatcher.context->lock();
  if (!ctx->trace_results.empty())
    stop.events = ctx->trace_results.back().value("event_count", std::uint64_t{0});
  co_return stop;
}

asio::awaitable<void> trace_figures(const BrowserDispatcher& dispatcher, const cdp_client::CdpPage& page,
                                    const std::string& url) {
  auto stop = co_await stop_through_tool(dispatcher, page, url);
  if (stop.after_complete_ms < 0) {
    fmt::print(
        "performance_stop_trace of the heavy page load: Chrome reported the trace ({:.1f} MB) "
        "complete {:.1f} s after the stop began, past the stop's 30 s wait, so the stop answered "
        "on part of it. End to end on a lighter load ({} frames) instead:\n",
        stop.trace_mb, (stop.all_ms - stop.after_complete_ms) / 1e3, LIGHTER_FRAMES);
    stop = co_await stop_through_tool(dispatcher, page, fmt::format("{}?frames={}", url, LIGHTER_FRAMES));
  }
  fmt::print(
      "performance_stop_trace, {:.1f} MB of trace ({} events): {:.1f} ms in all; from "
      "Tracing.tracingComplete to the summary {:.1f} ms; resident memory {:.1f} MB before, "
      "peak {:.1f} MB during it (+{:.1f} MB = {:.2f}x the trace), {:.1f} MB after\n",
      stop.trace_mb, stop.events, stop.all_ms, stop.after_complete_ms, stop.before.rss_mb, stop.after.hwm_mb,
      stop.after.hwm_mb - stop.before.rss_mb, (stop.after.hwm_mb - stop.before.rss_mb) / stop.trace_mb,
      stop.after.rss_mb);

  // The heavy page's trace again, started and gathered here with its messages kept, so that
  // the client's own part can be timed apart from Chrome's sending.
  co_await text(dispatcher, "navigate_page", R"({"url": "about:blank"})");
  auto start = cdp_client::tracing::start_tracing(page.session, std::string(TRACE_CATEGORIES), 500);
  if (!(co_await std::move(start))) throw std::runtime_error(std::string("Tracing.start"));
  co_await load_traced(dispatcher, url);
  auto subscribe_data = page.session.subscribe_raw_events("Tracing.dataCollected");
  auto data = co_await std::move(subscribe_data);
  auto subscribe_done = page.session.subscribe_events("Tracing.tracingComplete");
  auto done = co_await std::move(subscribe_done);
  // From here to the end of the first reading below is what the stop holds: the messages as
  // they come, then the reading's own memory.
  reset_peak_memory();
  const Memory before = memory();
  auto end = cdp_client::tracing::end_tracing(page.session);
  if (!(co_await std::move(end))) throw std::runtime_error(std::string("Tracing.end"));
  const auto ended_at = Clock::now();
  // Polled, so that the arrival times are known to a few milliseconds without racing waits.
  std::vector<cdp_client::RawMessage> messages;
  Clock::time_point first_data, last_data;
  for (asio::steady_timer poll(co_await asio::this_coro::executor);;) {
    const bool completed = done.try_receive().has_value();
    while (auto message = data.try_receive()) {
      last_data = Clock::now();
      if (messages.empty()) first_data = last_data;
      messages.push_back(std::move(*message));
    }
    if (completed) break;
    poll.expires_after(std::chrono::milliseconds(5));
    co_await poll.async_wait(asio::use_awaitable);
  }
  const auto completed_at = Clock::now();
  std::size_t message_bytes = 0;
  for (const auto& message : messages) message_bytes += message->size();

  std::size_t trace_bytes = 0, events = 0;
  std::optional<Memory> first_reading;
  const double cpu_started = cpu_seconds();
  const double own_ms = time_step([&] {
    cdp_client::tracing::TraceEventsText gathered;
    for (const auto& message : messages) {
      (void)cdp_client::detail::scan_route(*message);
      gathered.add(message);
    }
    trace_bytes = 0;
    for (auto part : gathered.parts()) trace_bytes += part.size();
    auto digest = trace_engine::digest_trace_parts(gathered.parts());
    if (!digest) throw std::runtime_error(std::string("unreadable trace"));
    events = digest->event_count;
    (void)trace_engine::format_trace_summary(digest->metrics,
                                             trace_engine::generate_insights(digest->metrics));
    if (!first_reading) first_reading = memory();
  });
  const double own_cpu_ms = (cpu_seconds() - cpu_started) * 1e3 / ROUNDS;

  if (const char* keep = std::getenv("TRACE_OUT")) {  // the trace text, for a closer look
    cdp_client::tracing::TraceEventsText gathered;
    for (const auto& message : messages) gathered.add(message);
    std::ofstream(keep, std::ios::binary) << gathered.take();
  }
  const double trace_mb = static_cast<double>(trace_bytes) / 1e6;
  fmt::print("trace of the heavy page load: {:.1f} MB of events ({} events) in {} messages of {:.1f} MB\n",
             trace_mb, events, messages.size(), static_cast<double>(message_bytes) / 1e6);
  fmt::print(
      "Chrome's sending after the answer to Tracing.end: first data {:.1f} s, last data {:.1f} s, "
      "Tracing.tracingComplete {:.1f} s\n",
      seconds_between(ended_at, first_data), seconds_between(ended_at, last_data),
      seconds_between(ended_at, completed_at));
  fmt::print(
      "client's own part on the kept messages (route, gather, parse, metrics, summary): {:.1f} ms = "
      "{:.0f} MB/s (median of {}; goal >= 500); processor time {:.1f} ms = {:.0f} MB/s\n",
      own_ms, trace_mb / (own_ms / 1e3), ROUNDS, own_cpu_ms, trace_mb / (own_cpu_ms / 1e3));
  fmt::print(
      "resident memory: {:.1f} MB before the data came, peak {:.1f} MB while it came and was read "
      "(+{:.1f} MB = {:.2f}x the trace; goal <= 3x)\n",
      before.rss_mb, first_reading->hwm_mb, first_reading->hwm_mb - before.rss_mb,
      (first_reading->hwm_mb - before.rss_mb) / trace_mb);
}

asio::awaitable<void> fill_figures(const BrowserDispatcher& dispatcher) {
  // Any text input of the page, from the latest snapshot.
  std::string uid;
  {
    auto ctx = co_await dispatcher.context->lock();
    for (const auto& [id, node] : ctx->selected_page()->snapshot->uid_map)
      if (node.role == "textbox") uid = id;
  }
  const std::string fill_params = json{{"uid", uid}, {"value", std::string(1000, 'x')}}.dump();
  std::vector<double> fill;
  for (int round = 0; round < 3; ++round) {
    const auto started = Clock::now();
    const auto answer = co_await text(dispatcher, "fill", fill_params);
    if (!answer.starts_with("Filled")) throw std::runtime_error(answer);
    fill.push_back(ms_since(started));
  }
  fmt::print("fill, 1,000 characters: {:.1f} ms (median of 3; {:.3f} ms per character)\n", median_ms(fill),
             median_ms(fill) / 1000);
}

asio::awaitable<int> run(pid_t& chrome, std::string heavy_url, std::vector<std::string> parts) {
  cdp_client::LaunchConfig config;
  config.executable_path = common::find_on_search_path("chromium").value_or("").string();
  config.temp_profile = true;
  auto browser = co_await cdp_client::Browser::launch(config);
  if (!browser) {
    fmt::print(stderr, "Chromium did not start: {}\n", browser.error().text());
    co_return 1;
  }
  chrome = (*browser)->pid();
  auto context = co_await BrowserContext::create(*browser);
  if (!context) {
    fmt::print(stderr, "No browser context: {}\n", context.error());
    co_return 1;
  }
  const BrowserDispatcher dispatcher(
      std::make_shared<browser_tools::Locked<BrowserContext>>(std::move(*context)));
  co_await text(dispatcher, "new_page", "{}");  // a blank page of our own, ready at once
  const auto page = co_await browser_tools::dispatcher::helpers::selected_page_handle(*dispatcher.context);
  if (!page) {
    fmt::print(stderr, "No page to work on\n");
    co_return 1;
  }
  const auto wanted = [&](std::string_view part) {
    return parts.empty() || std::ranges::find(parts, part) != parts.end();
  };
  if (wanted("snapshot") || wanted("fill")) co_await snapshot_figures(dispatcher, *page, chrome);
  if (wanted("fill")) co_await fill_figures(dispatcher);
  if (wanted("trace")) co_await trace_figures(dispatcher, *page, heavy_url);
  co_return 0;
}

}  // namespace

int main(int argc, char** argv) {
  common::heap_limits::keep_little_free_memory();               // as the client does
  const std::vector<std::string> parts(argv + 1, argv + argc);  // snapshot, fill, trace; all by default
  const auto page_file = std::filesystem::temp_directory_path() / fmt::format("heavy-{}.html", ::getpid());
  std::ofstream(page_file) << heavy_page();
  asio::io_context io;
  pid_t chrome = 0;
  auto outcome = asio::co_spawn(io, run(chrome, "file://" + page_file.string(), parts), asio::use_future);
  // Several threads, so that a subscriber's time stamp is not held up by the dispatcher's work.
  std::vector<std::thread> workers;
  for (int i = 0; i < 4; ++i) workers.emplace_back([&] { io.run(); });
  int status = 1;
  try {
    status = outcome.get();
  } catch (const std::exception& error) { fmt::print(stderr, "Benchmark failed: {}\n", error.what()); }
  if (chrome > 0) {
    ::kill(chrome, SIGTERM);
    ::waitpid(chrome, nullptr, 0);
  }
  io.stop();
  for (auto& worker : workers) worker.join();
  std::filesystem::remove(page_file);
  return status;
}
