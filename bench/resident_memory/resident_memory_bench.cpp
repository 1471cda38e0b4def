// Resident memory of the real corvane-client (window open on the tests' X server, real
// Chromium): registered and idle, then after a browser flow that loads a large page, reads its
// snapshot, takes screenshots, records and analyses a trace. Run under scripts/with-test-env.
#include "client_process.hpp"
#include "http_server.hpp"
#include "test_server.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <map>
#include <stdexcept>
#include <thread>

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

void report(const char* when, pid_t pid) {
  auto m = memory_of(pid);
  const auto mb = [&](const char* field) { return static_cast<double>(m[field]) / 1024.0; };
  fmt::print("{:<34} VmRSS {:6.1f} MB (anon {:5.1f}, file {:5.1f}, shmem {:5.1f})  VmHWM {:6.1f} MB\n", when,
             mb("VmRSS"), mb("RssAnon"), mb("RssFile"), mb("RssShmem"), mb("VmHWM"));
}

std::string big_page() {
  std::string body = "<!doctype html><html><head><title>Memory</title></head><body><h1>Ready</h1><ul>";
  for (int i = 0; i < 2000; ++i)
    body += fmt::format(
        "<li><a href='#{0}'>Item {0}</a> <button>Buy {0}</button> <input aria-label='Qty {0}'></li>", i);
  return body + "</ul><script>for (let i = 0; i < 200; ++i) console.log('line ' + i)</script></body></html>";
}

}  // namespace

int main() {
  HttpServer pages(std::map<std::string, std::string>{{"/big.html", big_page()}});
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
  // A footprint that still grew with each further call would be a leak.
  for (int i = 0; i < 10; ++i) call("take_snapshot", "{}");
  std::this_thread::sleep_for(5s);
  report("after 10 more take_snapshot calls", client.pid());
  if (!client.running()) throw std::runtime_error("the client ended");
}
