#pragma once
// The fixture most end-to-end tests share: a test server and the real client connected to it,
// past registration and the "__init__" response.

#include "client_process.hpp"
#include "test_server.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace corvane_e2e {

using corvane_test::ClientProcess;
using corvane_test::Clock;
using corvane_test::full_tests_enabled;
using namespace std::chrono_literals;

struct ServedClient {
  explicit ServedClient(ClientProcess::Options options = {},
                        corvane_test::TestServer::Options server_options = {})
      : server(server_options), client([&] {
          options.server_url = server.url();
          return options;
        }()) {
    session = server.wait_session(1);
    if (session) init = session->next_response();
  }

  // Sends one tool request and waits for its answer.
  std::optional<corvane::ToolResponse> call(const std::string& request_id, const std::string& tool,
                                            const std::string& parameters_json = "{}",
                                            Clock::duration wait = corvane_test::GENEROUS_WAIT) {
    if (!session || !session->send(request_id, tool, parameters_json)) return std::nullopt;
    return session->response_for(request_id, wait);
  }

  corvane_test::TestServer server;
  ClientProcess client;
  std::shared_ptr<corvane_test::Session> session;
  std::optional<corvane::ToolResponse> init;
};

// The response as one readable line, for failure messages.
inline std::string describe(const std::optional<corvane::ToolResponse>& response) {
  if (!response) return "<no response>";
  return response->request_id() +
         (response->success() ? " ok: " + response->output() : " error: " + response->error());
}

}  // namespace corvane_e2e
