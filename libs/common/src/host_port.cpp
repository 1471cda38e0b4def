/*
 * Splits an authority into host and port views that point into the caller's text, without checking
 * that the port is a number.
 */
#include "common/host_port.hpp"

namespace common {

std::string_view HostPort::name() const {
  // An IPv6 host keeps its brackets in `host`; here `[::1]` becomes `::1`.
  return host.starts_with('[') ? host.substr(1, host.size() - 2) : host;
}

std::expected<HostPort, HostPortFault> split_host_port(std::string_view authority) {
  if (authority.starts_with('[')) {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return std::unexpected(HostPortFault::unterminated_ipv6);
    const auto rest = authority.substr(close + 1);
    if (!rest.empty() && !rest.starts_with(':')) return std::unexpected(HostPortFault::after_ipv6);
    // `[::1]` and `[::1]:` both give an empty port.
    return HostPort{authority.substr(0, close + 1), rest.empty() ? rest : rest.substr(1)};
  }
  // The last colon separates, so `a:b:80` gives `a:b` and `80`.
  const auto colon = authority.rfind(':');
  if (colon == std::string_view::npos) return HostPort{authority, {}};
  return HostPort{authority.substr(0, colon), authority.substr(colon + 1)};
}

}  // namespace common
