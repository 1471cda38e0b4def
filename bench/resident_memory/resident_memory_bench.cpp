// Resident memory of the real corvane-client (window open on the tests' X server, real
// Chromium): registered and idle, then after a browser flow that loads a large page, reads its
// snapshot, takes screenshots, records and analyses a trace; then what a snapshot of a huge page
// leaves once a small page's has replaced it. Run under scripts/with-test-env.
#include "client_process.hpp"
#include "http_server.hpp"
#include "test_server.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <stdexcept>
#include <thread>
#include <vector>

using corvane_test::ClientProcess;
using corvane_test::HttpServer;
using namespace std::chrono_literals;

namespace {

// The kB figures of /proc/PID/status that say where resident memory is.
std::map<std::string, long> memory_of(pid_t pid) {
  std::ifstream status(fmt::format("/proc/{}/status", pid));
  std::map<std::string, long> figures;
  for (std::string line; std::getline(status, line);) {
    for (const char* name : {"VmRSS", "VmHWM", "RssAnon", "RssFile", "RssShmem"})
      if (line.starts_with(name) && line[std::string_view(name).size()] == ':')
        figures[name] = std::stol(line.substr(line.find(':') + 1));
  }
  return figures;
}

// Prints the figures and returns them.
std::map<std::string, long> report(const char* when, pid_t pid) {
  auto m = memory_of(pid);
  const auto mb = [&](const char* field) { return static_cast<double>(m[field]) / 1024.0; };
  fmt::print("{:<34} VmRSS {:6.1f} MB (anon {:5.1f}, file {:5.1f}, shmem {:5.1f})  VmHWM {:6.1f} MB\n", when,
             mb("VmRSS"), mb("RssAnon"), mb("RssFile"), mb("RssShmem"), mb("VmHWM"));
  return m;
}

std::string big_page() {
  std::string body = "<!doctype html><html><head><title>Memory</title></head><body><h1>Ready</h1><ul>";
  for (int i = 0; i < 2000; ++i)
    body += fmt::format(
        "<li><a href='#{0}'>Item {0}</a> <button>Buy {0}</button> <input aria-label='Qty {0}'></li>", i);
  return body + "</ul><script>for (let i = 0; i < 200; ++i) console.log('line ' + i)</script></body></html>";
}

// 10,000 list items, each a link, a button, a labelled input and a span: 50,004 elements.
std::string huge_page() {
  std::string body = "<!doctype html><html><head></head><body><ul>";
  for (int i = 0; i < 10000; ++i)
    body += fmt::format(
        "<li><a href='#{0}'>Item {0}</a><button>Buy {0}</button><input aria-label='Qty {0}'>"
        "<span>Note {0}</span></li>",
        i);
  return body + "</ul></body></html>";
}

}  // namespace

int main() {
  HttpServer pages(std::map<std::string, std::string>{
      {"/big.html", big_page()},
      {"/huge.html", huge_page()},
      {"/small.html", "<!doctype html><html><body><p>Small</p><button>Go</button></body></html>"}});
  corvane_test::TestServer server;
  ClientProcess client({.server_url = server.url()});
  auto session = server.wait_session(1, 30s);
  if (!session || !session->next_response(30s)) throw std::runtime_error("the client did not register");
  int id = 0;
  auto call = [&](const std::string& tool, const std::string& parameters) {
    const auto request = fmt::format("m{}", ++id);
    if (!session->send(request, tool, parameters)) throw std::runtime_error("stream closed");
    const auto response = session->response_for(request, 180s);
    if (!response || !response->success())
      throw std::runtime_error(tool + ": " + (response ? response->error() : "no answer"));
  };

  std::this_thread::sleep_for(5s);  // the window settles
  report("registered, idle, no browser", client.pid());

  const auto url = pages.url("/big.html");
  call("navigate_page", fmt::format(R"({{"url":"{}"}})", url));
  call("take_snapshot", "{}");
  call("take_screenshot", R"({"full_page":true})");
  call("list_console_messages", "{}");
  call("list_network_requests", "{}");
  call("performance_start_trace", "{}");
  call("navigate_page", fmt::format(R"({{"url":"{}"}})", url));
  call("performance_stop_trace", "{}");
  call("performance_analyze_insight", R"({"index":0})");
  call("screenshot", "{}");
  std::this_thread::sleep_for(5s);
  report("after the browser flow", client.pid());
  // A footprint that still grew with each further call would be a leak. The calls come back to
  // back, so their time shows what giving memory back between calls costs.
  std::vector<double> snapshot_ms;
  for (int i = 0; i < 10; ++i) {
    const auto began = std::chrono::steady_clock::now();
    call("take_snapshot", "{}");
    snapshot_ms.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count());
  }
  std::ranges::sort(snapshot_ms);
  fmt::print("take_snapshot of 10,005 elements, back to back: median {:.1f} ms\n",
             (snapshot_ms[4] + snapshot_ms[5]) / 2);
  std::this_thread::sleep_for(5s);
  report("after 10 more take_snapshot calls", client.pid());

  // What one huge page leaves behind once a small page's snapshot has replaced its own.
  const auto small_page_settled = [&](const char* when) {
    call("navigate_page", fmt::format(R"({{"url":"{}"}})", pages.url("/small.html")));
    call("take_snapshot", "{}");
    std::this_thread::sleep_for(30s);
    return report(when, client.pid())["RssAnon"];
  };
  const long before = small_page_settled("small page, 30 s after");
  call("navigate_page", fmt::format(R"({{"url":"{}"}})", pages.url("/huge.html")));
  call("wait_for", R"({"texts":["Note 9999"],"timeout_ms":120000})");  // the whole page parsed
  const auto began = std::chrono::steady_clock::now();
  call("take_snapshot", "{}");
  fmt::print("take_snapshot of 50,004 elements: {:.1f} s\n",
             std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
  const long after = small_page_settled("after a huge page, the same");
  fmt::print("kept after the huge page: {:+.1f} MB anonymous (goal <= 15)\n",
             static_cast<double>(after - before) / 1024.0);
  if (!client.running()) throw std::runtime_error("the client ended");
}
