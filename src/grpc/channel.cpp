#include "grpc/channel.hpp"

#include "common/host_port.hpp"

#include <fmt/format.h>
#include <grpc/grpc.h>
#include <grpc/support/time.h>
#include <grpcpp/create_channel.h>
#include <grpcpp/security/credentials.h>
#include <grpcpp/support/channel_arguments.h>

#include <algorithm>
#include <cctype>

namespace corvane_client::grpc {
namespace {

constexpr int MAX_INCOMING_MESSAGE = 4 * 1024 * 1024;

struct Endpoint {
  std::string authority;  // host:port
  std::string target() const { return "dns:///" + authority; }
};

std::string lower(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// http(s)://[user@]host[:port][/path]; the scheme picks the default port, not the TLS choice.
std::expected<Endpoint, std::string> parse_url(std::string_view url) {
  const auto separator = url.find("://");
  if (separator == std::string_view::npos || separator == 0)
    return std::unexpected(fmt::format("invalid URL \"{}\": missing scheme", url));
  const auto scheme = lower(url.substr(0, separator));
  if (scheme != "http" && scheme != "https")
    return std::unexpected(fmt::format("invalid URL \"{}\": unsupported scheme \"{}\"", url, scheme));
  // Only the exact prefix "https://" selects TLS: an https URL in other letters must not go out in plain
  // text.
  if (scheme == "https" && !url.starts_with("https://"))
    return std::unexpected(fmt::format("invalid URL \"{}\": https without TLS", url));
  auto authority = url.substr(separator + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);

  const auto split = common::split_host_port(authority);
  if (!split) {
    const auto* fault = split.error() == common::HostPortFault::unterminated_ipv6
                            ? "unterminated IPv6 address"
                            : "bad authority";
    return std::unexpected(fmt::format("invalid URL \"{}\": {}", url, fault));
  }
  auto [host, port] = *split;
  const bool bad_host = host.empty() || std::ranges::any_of(host, [](unsigned char c) {
                          return std::isspace(c) || std::iscntrl(c) || c == '%' || c == '\\';
                        });
  if (bad_host) return std::unexpected(fmt::format("invalid URL \"{}\": bad host", url));
  if (!std::ranges::all_of(port, [](unsigned char c) { return std::isdigit(c); }) || port.size() > 5 ||
      (!port.empty() && std::stoul(std::string(port)) > 65535))
    return std::unexpected(fmt::format("invalid URL \"{}\": bad port", url));
  if (port.empty()) port = scheme == "https" ? "443" : "80";
  return Endpoint{fmt::format("{}:{}", host, port)};
}

::grpc::ChannelArguments channel_arguments() {
  ::grpc::ChannelArguments args;
  args.SetMaxReceiveMessageSize(MAX_INCOMING_MESSAGE);
  args.SetMaxSendMessageSize(-1);
  // Every session gets its own connection, never one shared with (or backing off for) an old channel.
  args.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1);
  // Identity only: nothing compressed is sent, and no compression is offered to the server.
  args.SetInt(GRPC_COMPRESSION_CHANNEL_ENABLED_ALGORITHMS_BITSET, 1);
  args.SetInt(GRPC_ARG_ENABLE_HTTP_PROXY, 0);
  args.SetInt(GRPC_ARG_SERVICE_CONFIG_DISABLE_RESOLUTION, 1);
  args.SetInt(GRPC_ARG_ENABLE_RETRIES, 0);
  return args;
}

std::expected<void, std::string> wait_until_connected(::grpc::Channel& channel,
                                                      const std::string& authority) {
  auto state = channel.GetState(true);
  while (state != GRPC_CHANNEL_READY) {
    if (state == GRPC_CHANNEL_TRANSIENT_FAILURE || state == GRPC_CHANNEL_SHUTDOWN)
      return std::unexpected(fmt::format("transport error: failed to connect to {}", authority));
    channel.WaitForStateChange(state, gpr_inf_future(GPR_CLOCK_MONOTONIC));
    state = channel.GetState(true);
  }
  return {};
}

}  // namespace

std::expected<std::shared_ptr<::grpc::Channel>, std::string> build_channel(std::string_view url) {
  return build_channel(url, PUBLIC_ROOT_CERTS);
}

std::expected<std::shared_ptr<::grpc::Channel>, std::string> build_channel(std::string_view url,
                                                                           const std::string& root_certs) {
  auto endpoint = parse_url(url);
  if (!endpoint) return std::unexpected(endpoint.error());
  std::shared_ptr<::grpc::ChannelCredentials> credentials;
  if (url.starts_with("https://")) {
    ::grpc::SslCredentialsOptions tls;
    tls.pem_root_certs = root_certs;
    credentials = ::grpc::SslCredentials(tls);
  } else {
    credentials = ::grpc::InsecureChannelCredentials();
  }
  if (!credentials) return std::unexpected(std::string("cannot apply the TLS settings"));
  auto channel = ::grpc::CreateCustomChannel(endpoint->target(), credentials, channel_arguments());
  if (auto connected = wait_until_connected(*channel, endpoint->authority); !connected)
    return std::unexpected(connected.error());
  return channel;
}

}  // namespace corvane_client::grpc
