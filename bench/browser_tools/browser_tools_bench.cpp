// Times take_snapshot on a page of 10,000 elements against the bare "Accessibility.getFullAXTree"
// round trip, and fill of a 1,000-character value, through the dispatcher on a real Chromium.
// Run under scripts/with-test-env (a display and a `chromium` on PATH).

#include <browser_tools/dispatcher.hpp>
#include <browser_tools/dispatcher/helpers.hpp>

#include <cdp_client/browser.hpp>
#include <common/search_path.hpp>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace asio = boost::asio;
using browser_tools::BrowserContext;
using browser_tools::BrowserDispatcher;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int ROUNDS = 7;

double median_ms(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

asio::awaitable<std::string> text(const BrowserDispatcher& dispatcher, std::string_view tool,
                                  std::string params) {
  auto result = co_await dispatcher.dispatch(tool, params);
  if (!result) throw std::runtime_error(result.error());
  co_return result->value("text", "");
}

asio::awaitable<int> run(pid_t& chrome) {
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

  // 10,000 elements: 2,000 list items, each holding a link, a button, a text input and a span.
  const auto elements = co_await text(dispatcher, "evaluate_script", R"({"expression": "document.body.innerHTML = '<input aria-label=\"Long\">' + '<ul>' + Array.from({length: 2000}, (_, i) => `<li><a href=\"#${i}\">Link ${i}</a><button>Go ${i}</button><input aria-label=\"Field ${i}\"><span>Text ${i}</span></li>`).join('') + '</ul>'; document.querySelectorAll('*').length"})");

  const auto lines = co_await text(dispatcher, "take_snapshot", "{}");
  fmt::print("page: {} elements, {} snapshot lines\n", elements, std::count(lines.begin(), lines.end(), '\n'));
  std::vector<double> bare, snapshot;
  for (int round = 0; round < ROUNDS; ++round) {
    auto started = Clock::now();
    auto nodes = co_await page->session.send_command("Accessibility.getFullAXTree",
                                                     nlohmann::json::object());
    if (!nodes) throw std::runtime_error(nodes.error().text());
    bare.push_back(ms_since(started));
    started = Clock::now();
    co_await text(dispatcher, "take_snapshot", "{}");
    snapshot.push_back(ms_since(started));
  }
  const double bare_ms = median_ms(bare), snapshot_ms = median_ms(snapshot);
  fmt::print("take_snapshot, 10,000 elements: {:.1f} ms (median of {}); bare "
             "Accessibility.getFullAXTree: {:.1f} ms; ratio {:.2f} (goal <= 1.30)\n",
             snapshot_ms, ROUNDS, bare_ms, snapshot_ms / bare_ms);

  // Any text input of the page, from the latest snapshot.
  std::string uid;
  {
    auto ctx = co_await dispatcher.context->lock();
    for (const auto& [id, node] : ctx->selected_page()->snapshot->uid_map)
      if (node.role == "textbox") uid = id;
  }
  const std::string fill_params = nlohmann::json{{"uid", uid}, {"value", std::string(1000, 'x')}}.dump();
  std::vector<double> fill;
  for (int round = 0; round < 3; ++round) {
    const auto started = Clock::now();
    const auto answer = co_await text(dispatcher, "fill", fill_params);
    if (!answer.starts_with("Filled")) throw std::runtime_error(answer);
    fill.push_back(ms_since(started));
  }
  fmt::print("fill, 1,000 characters: {:.1f} ms (median of 3; {:.3f} ms per character)\n",
             median_ms(fill), median_ms(fill) / 1000);
  co_return 0;
}

}  // namespace

int main() {
  asio::io_context io;
  pid_t chrome = 0;
  auto outcome = asio::co_spawn(io, run(chrome), asio::use_future);
  std::thread worker([&] { io.run(); });
  int status = 1;
  try {
    status = outcome.get();
  } catch (const std::exception& error) {
    fmt::print(stderr, "Benchmark failed: {}\n", error.what());
  }
  if (chrome > 0) {
    ::kill(chrome, SIGTERM);
    ::waitpid(chrome, nullptr, 0);
  }
  io.stop();
  worker.join();
  return status;
}
