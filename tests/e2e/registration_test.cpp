// What the service sees when the client starts: the registration, the "__init__" handshake,
// the capabilities with and without Chrome on the search path, and which servers it trusts.
#include "served_client.hpp"

#include <cstdio>
#include <thread>

using namespace corvane_e2e;
using corvane_test::TestServer;

namespace {

std::string kernel_release() {
  std::string release;
  if (FILE* uname = ::popen("uname -r", "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, uname)) release += buffer;
    ::pclose(uname);
  }
  while (!release.empty() && std::isspace(static_cast<unsigned char>(release.back()))) release.pop_back();
  return release;
}

std::vector<std::string> capabilities(const corvane::RegisterRequest& request) {
  return {request.capabilities().begin(), request.capabilities().end()};
}

}  // namespace

TEST(Registration, AnnouncesTheMachineAndAnswersTheStreamWithItsClientId) {
  struct Case {
    bool chrome_on_path;
    std::vector<std::string> capabilities;
  };
  for (const auto& [chrome_on_path, expected] : {Case{true, {"core", "browser"}}, Case{false, {"core"}}}) {
    SCOPED_TRACE(chrome_on_path ? "Chrome on PATH" : "no Chrome on PATH");
    TestServer server;
    server.set_registration("482913", "client-e2e-7");
    ClientProcess client({.server_url = server.url(), .chrome_on_path = chrome_on_path});

    const auto registration = server.wait_registration(1);
    ASSERT_TRUE(registration);
    EXPECT_EQ(registration->hostname(), "e2e-host");
    EXPECT_EQ(registration->platform(), "linux " + kernel_release());
    EXPECT_EQ(capabilities(*registration), expected);

    const auto session = server.wait_session(1);
    ASSERT_TRUE(session);
    const auto init = session->next_response();
    ASSERT_TRUE(init);
    EXPECT_EQ(init->request_id(), "__init__");
    EXPECT_TRUE(init->success());
    EXPECT_EQ(init->output(), "client-e2e-7");
    EXPECT_EQ(init->error(), "");

    // Routing is by exact name; a browser tool without Chrome fails in the browser manager.
    ASSERT_TRUE(session->send("u1", "Glob", "{}"));
    const auto unknown = session->response_for("u1");
    ASSERT_TRUE(unknown) << "no answer to an unknown tool";
    EXPECT_FALSE(unknown->success());
    EXPECT_EQ(unknown->error(), "Unknown tool: Glob");
    if (!chrome_on_path) {
      ASSERT_TRUE(session->send("b1", "list_pages", "{}"));
      const auto browser = session->response_for("b1");
      ASSERT_TRUE(browser) << "no answer to a browser tool without Chrome";
      EXPECT_FALSE(browser->success());
      EXPECT_NE(browser->error(), "");
      EXPECT_NE(browser->error(), "Browser manager not initialized");
    }
    EXPECT_TRUE(client.running());
  }
}

TEST(Registration, ATlsServerWithAnUntrustedCertificateIsRefusedAPlainOneIsServed) {
  TestServer tls_server({.tls = true});
  TestServer plain_server;
  ClientProcess tls_client({.server_url = tls_server.url(), .chrome_on_path = false});
  ClientProcess plain_client({.server_url = plain_server.url(), .chrome_on_path = false});

  // The plain server gets its registration; in the same time (and three retries more) the
  // TLS server, whose certificate no public authority signed, never sees one.
  ASSERT_TRUE(plain_server.wait_registration(1));
  ASSERT_TRUE(plain_server.wait_session(1));
  std::this_thread::sleep_for(10s);
  EXPECT_TRUE(tls_server.registrations().empty());
  EXPECT_TRUE(tls_client.running());
  // Failed connection attempts are retried quietly: no session ever started, none ended.
  EXPECT_EQ(tls_client.stderr_text().find("[grpc]"), std::string::npos) << tls_client.stderr_text();
}
