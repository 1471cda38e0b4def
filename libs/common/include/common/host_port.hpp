#pragma once
// The host and port of a URL's authority: "host", "host:port", "[IPv6 address]" or
// "[IPv6 address]:port". What a valid host or port is stays the caller's to decide.

#include <cstdint>
#include <expected>
#include <string_view>

namespace common {

struct HostPort {
  std::string_view host;  // as written: an IPv6 address keeps its brackets
  std::string_view port;  // empty when none is given, also after a bare ":"

  // The host as name lookup takes it: an IPv6 address without its brackets.
  std::string_view name() const;
};

enum class HostPortFault : std::uint8_t {
  unterminated_ipv6,  // "[" without "]"
  after_ipv6,         // something other than ":port" after the "]"
};

// Splits at the last ":" outside brackets. Nothing is checked beyond the brackets.
std::expected<HostPort, HostPortFault> split_host_port(std::string_view authority);

}  // namespace common
