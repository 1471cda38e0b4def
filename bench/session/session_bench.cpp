// Tool round trip over loopback gRPC, against the same test server:
//   client: the real session (tool task, response queue, writer) answering an unknown tool;
//   echo:   a minimal gRPC client that writes each request straight back as a response.
// Reports latency p50/p99 of one call at a time and throughput with 32 calls outstanding.
#include "grpc/session.hpp"
#include "runtime.hpp"
#include "test_server.hpp"

#include <fmt/format.h>
#include <grpcpp/grpcpp.h>

#include <algorithm>
#include <thread>

using namespace corvane_test;

namespace {

constexpr int LATENCY_CALLS = 3000;
constexpr int THROUGHPUT_CALLS = 30000;
constexpr int OUTSTANDING = 32;

struct Figures {
  double p50_us, p99_us, calls_per_s;
};

Figures measure(Session& session) {
  while (session.next_response(200ms)) {}  // the "__init__" response, if any
  std::vector<double> latencies;
  for (int i = 0; i < LATENCY_CALLS; ++i) {
    const auto id = std::to_string(i);
    const auto start = Clock::now();
    session.send(id, "bench_nothing", "{}");
    if (!session.next_response()) throw std::runtime_error("no response");
    latencies.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  std::ranges::sort(latencies);
  const auto start = Clock::now();
  int sent = 0;
  for (; sent < OUTSTANDING; ++sent) session.send(std::to_string(sent), "bench_nothing", "{}");
  for (int received = 0; received < THROUGHPUT_CALLS; ++received) {
    if (!session.next_response()) throw std::runtime_error("no response");
    if (sent < THROUGHPUT_CALLS) session.send(std::to_string(sent++), "bench_nothing", "{}");
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return {latencies[latencies.size() / 2], latencies[latencies.size() * 99 / 100],
          THROUGHPUT_CALLS / seconds};
}

// The bare echo: one reading thread that answers every request at once.
void echo_client(const std::string& url, std::atomic<bool>& stop) {
  auto channel = grpc::CreateChannel(url.substr(7), grpc::InsecureChannelCredentials());
  auto stub = corvane::ClientBridge::NewStub(channel);
  grpc::ClientContext context;
  auto stream = stub->ToolSession(&context);
  corvane::ToolRequest request;
  while (!stop && stream->Read(&request)) {
    corvane::ToolResponse response;
    response.set_request_id(request.request_id());
    response.set_success(false);
    response.set_error("Unknown tool: " + request.tool_name());
    stream->Write(response);
  }
}

void report(const char* name, const Figures& f) {
  fmt::print("{:<7} p50 {:8.1f} us   p99 {:8.1f} us   {:9.0f} calls/s (32 outstanding)\n", name, f.p50_us,
             f.p99_us, f.calls_per_s);
}

}  // namespace

int main() {
  TestServer server;
  std::atomic<bool> stop = false;

  std::thread echo(echo_client, server.url(), std::ref(stop));
  auto echo_session = server.wait_session(1);
  const auto echo_figures = measure(*echo_session);

  corvane_client::Runtime runtime;
  auto shared = corvane_client::state::make_state();
  corvane_client::state::lock_state(shared).state.server_url = server.url();
  std::thread client([&] { (void)corvane_client::grpc::run_session(shared, runtime.executor()); });
  auto client_session = server.wait_session(2);
  const auto client_figures = measure(*client_session);

  report("echo", echo_figures);
  report("client", client_figures);
  fmt::print("client/echo: p50 {:.2f}x (goal <= 1.5x), throughput {:.2f}x (goal >= 0.7x)\n",
             client_figures.p50_us / echo_figures.p50_us,
             client_figures.calls_per_s / echo_figures.calls_per_s);

  stop = true;
  server.stop();
  echo.join();
  client.join();
}
