#pragma once
// A real ClientBridge server for tests: hands out PINs, records registrations, opens tool
// sessions that a test drives request by request, and can refuse, close or go away.
//
//   corvane_test::TestServer server;                 // plain, on a free loopback port
//   run the client against server.url();
//   auto reg = server.wait_registration();            // the RegisterRequest
//   auto session = server.wait_session();             // the ToolSession stream
//   session->next_response();                         // "__init__" with the client id
//   session->send("r1", "glob", R"({"pattern":"*"})");
//   auto answer = session->response_for("r1");
//   session->close();                                 // ends the stream with OK
//   server.stop(); server.start();                    // refuse connections, then listen again

#include "corvane.grpc.pb.h"
#include "corvane.pb.h"
#include "eventually.hpp"

#include <grpcpp/grpcpp.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace corvane_test {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

corvane::ToolRequest make_request(std::string request_id, std::string tool_name,
                                  std::string parameters_json = "{}");

// One ToolSession stream as the server sees it. Thread-safe.
class Session {
 public:
  // False once the stream is over.
  bool send(const corvane::ToolRequest& request);
  bool send(std::string request_id, std::string tool_name, std::string parameters_json = "{}");
  // Sends these bytes as one message, unchecked (malformed or oversized messages).
  bool send_raw(std::string bytes);

  // The next response not yet taken, in arrival order.
  std::optional<corvane::ToolResponse> next_response(Clock::duration wait = GENEROUS_WAIT);
  // The first response not yet taken whose request_id is `request_id`; takes it.
  std::optional<corvane::ToolResponse> response_for(const std::string& request_id,
                                                    Clock::duration wait = GENEROUS_WAIT);
  // Every response received so far, taken or not, in arrival order, with its encoded bytes.
  std::vector<corvane::ToolResponse> responses() const;
  std::vector<std::string> raw_responses() const;

  // Answers a call held by TestServer::hold_session_answers (sends the response headers).
  void answer();
  // Ends the stream with `status` (after the requests already sent).
  void close(grpc::Status status = grpc::Status::OK);
  // Whether the call is over (closed by either side), waiting up to `wait`.
  bool wait_done(Clock::duration wait = GENEROUS_WAIT);

 private:
  friend class TestServer;
  class Reactor;
  void record(std::string bytes);
  void mark_done();
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  Reactor* reactor_ = nullptr;  // null once the call is done
  std::deque<corvane::ToolResponse> unread_;
  std::vector<corvane::ToolResponse> all_;
  std::vector<std::string> raw_;
  bool done_ = false;
};

class TestServer {
 public:
  struct Options {
    bool tls = false;  // serve TLS with the self-signed "localhost" certificate
    int port = 0;      // 0: a free port
  };
  TestServer();
  explicit TestServer(Options options);
  ~TestServer();

  int port() const { return port_; }
  // "http://127.0.0.1:PORT", or "https://localhost:PORT" with TLS.
  std::string url() const;
  // The PEM certificate a TLS client must trust to reach this server.
  static std::string certificate();

  // The next registrations are answered with this PIN and client id (default "123456", "client-1").
  void set_registration(std::string pin, std::string client_id);
  // Register fails with `status` until called again with OK.
  void refuse_registration(grpc::Status status);
  // ToolSession fails at once with `status` until called again with OK.
  void refuse_sessions(grpc::Status status);

  // While true, new ToolSession calls get no answer (no response headers) until Session::answer.
  void hold_session_answers(bool hold);

  // Waits until at least `count` registrations arrived; returns the count-th (1-based).
  std::optional<corvane::RegisterRequest> wait_registration(std::size_t count = 1,
                                                            Clock::duration wait = GENEROUS_WAIT);
  std::vector<corvane::RegisterRequest> registrations() const;

  // Waits for the count-th ToolSession (1-based) opened since the server was made.
  std::shared_ptr<Session> wait_session(std::size_t count = 1, Clock::duration wait = GENEROUS_WAIT);

  // Stops listening and cuts every open call: connections are refused from now on.
  void stop();
  // Listens again on the same port.
  void start();

 private:
  struct State;
  class Service;
  Options options_;
  int port_ = 0;
  std::shared_ptr<State> state_;
  std::unique_ptr<Service> service_;  // one per start: a service serves one server in its life
  std::unique_ptr<grpc::Server> server_;
};

}  // namespace corvane_test
