#include "grpc/channel.hpp"
#include "test_server.hpp"

#include <gtest/gtest.h>

using corvane_client::grpc::build_channel;
using corvane_test::TestServer;

TEST(Channel, UrlsThatCannotNameAServerAreErrors) {
  for (const auto* url : {"", "localhost:50051", "ftp://127.0.0.1:1", "http://", "http://[::1", "http://host:99999",
                          "http://host:port", "unix:///tmp/socket"}) {
    const auto channel = build_channel(url);
    EXPECT_FALSE(channel) << url;
  }
}

TEST(Channel, PlainHttpConnectsAndAClosedPortDoesNot) {
  TestServer server;
  EXPECT_TRUE(build_channel(server.url()));
  EXPECT_TRUE(build_channel(server.url() + "/some/path"));
  const auto address = "127.0.0.1:" + std::to_string(server.port());
  // An https URL in other letters gets no TLS, and so never reaches even a plain server.
  EXPECT_FALSE(build_channel("HTTPS://" + address));
  EXPECT_FALSE(build_channel("Https://" + address));
  const auto port = server.port();
  server.stop();
  const auto refused = build_channel("http://127.0.0.1:" + std::to_string(port));
  ASSERT_FALSE(refused);
  EXPECT_FALSE(refused.error().empty());
}

TEST(Channel, TlsOnlyForLowerCaseHttpsAndOnlyWithATrustedRoot) {
  TestServer server({.tls = true});
  const auto port = std::to_string(server.port());
  // Trusting the server's own certificate: the handshake and HTTP/2 complete.
  EXPECT_TRUE(build_channel("https://localhost:" + port, TestServer::certificate()));
  // The built-in public roots do not vouch for a self-signed certificate.
  EXPECT_FALSE(build_channel("https://localhost:" + port));
  // The host name is checked against the certificate.
  EXPECT_FALSE(build_channel("https://127.0.0.1:" + port, TestServer::certificate()));
  // Capital letters are not the TLS prefix: plain HTTP/2 to a TLS port fails.
  EXPECT_FALSE(build_channel("HTTPS://localhost:" + port, TestServer::certificate()));
  EXPECT_FALSE(build_channel("http://localhost:" + port, TestServer::certificate()));
}

TEST(Channel, PublicRootsAreCompiledIn) {
  const std::string roots = corvane_client::grpc::PUBLIC_ROOT_CERTS;
  std::size_t count = 0;
  for (auto at = roots.find("BEGIN CERTIFICATE"); at != std::string::npos; at = roots.find("BEGIN CERTIFICATE", at + 1))
    ++count;
  EXPECT_GT(count, 100u);
}
