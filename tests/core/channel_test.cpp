#include "grpc/channel.hpp"
#include "test_server.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <string_view>
#include <vector>

using corvane_client::grpc::build_channel;
using corvane_test::TestServer;

namespace {

TEST(Channel, UrlsThatCannotNameAServerAreErrors) {
  for (const auto* url : {"", "localhost:50051", "ftp://127.0.0.1:1", "http://", "http://[::1",
                          "http://host:99999", "http://host:port", "unix:///tmp/socket"}) {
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

// The PEM blocks of a text, each from its BEGIN line to its END line.
std::vector<std::string> certificates_in(std::string_view pem) {
  constexpr std::string_view BEGIN = "-----BEGIN CERTIFICATE-----";
  constexpr std::string_view END = "-----END CERTIFICATE-----";
  std::vector<std::string> certificates;
  for (auto at = pem.find(BEGIN); at != std::string_view::npos; at = pem.find(BEGIN, at + 1)) {
    const auto stop = pem.find(END, at);
    if (stop == std::string_view::npos) break;
    certificates.emplace_back(pem.substr(at, stop + END.size() - at));
  }
  return certificates;
}

std::vector<std::string> certificates_under(const std::filesystem::path& dir) {
  std::vector<std::string> certificates;
  std::error_code error;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir, error)) {
    if (entry.path().extension() != ".crt") continue;
    std::ifstream file(entry.path());
    const std::string pem((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::ranges::move(certificates_in(pem), std::back_inserter(certificates));
  }
  return certificates;
}

// Exactly the public Mozilla set is compiled in, byte for byte; never a root that the build
// machine's administrator added to its own store.
TEST(Channel, CompiledInRootsAreExactlyThePublicSet) {
  const auto embedded = certificates_in(corvane_client::grpc::PUBLIC_ROOT_CERTS);
  const auto public_roots = certificates_under(PUBLIC_ROOTS_DIR);
  ASSERT_GT(public_roots.size(), 100u);
  const std::set<std::string> public_set(public_roots.begin(), public_roots.end());
  for (const auto& certificate : embedded) EXPECT_TRUE(public_set.contains(certificate)) << certificate;
  EXPECT_EQ(std::set<std::string>(embedded.begin(), embedded.end()).size(), embedded.size());
  EXPECT_EQ(embedded.size(), public_roots.size());
  for (const auto& added : certificates_under("/usr/local/share/ca-certificates"))
    EXPECT_EQ(std::ranges::count(embedded, added), 0) << added;
}

}  // namespace
