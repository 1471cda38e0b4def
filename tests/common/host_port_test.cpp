// The host and port of a URL's authority, shared by the server channel and the DevTools
// connection.
#include "common/host_port.hpp"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace {

using common::HostPortFault;
using common::split_host_port;

// The authority is cut at its last colon outside brackets, so "a:b:80" gives host "a:b" and port
// "80". An empty port and an absent one both come back as an empty string, as "host:" and
// "example.com" show.
TEST(SplitHostPort, HostAsWrittenNameWithoutBracketsPortAfterTheLastColon) {
  struct Case {
    std::string_view authority, host, name, port;
  };
  for (const auto& c : std::vector<Case>{
           {"example.com", "example.com", "example.com", ""},
           {"127.0.0.1:9222", "127.0.0.1", "127.0.0.1", "9222"},
           {"host:", "host", "host", ""},
           {"a:b:80", "a:b", "a:b", "80"},
           {":80", "", "", "80"},
           {"", "", "", ""},
           {"[::1]", "[::1]", "::1", ""},
           {"[::1]:9222", "[::1]", "::1", "9222"},
           {"[fe80::1%eth0]:", "[fe80::1%eth0]", "fe80::1%eth0", ""},
           {"[]:1", "[]", "", "1"},
       }) {
    const auto split = split_host_port(c.authority);
    ASSERT_TRUE(split) << c.authority;
    EXPECT_EQ(split->host, c.host) << c.authority;
    EXPECT_EQ(split->name(), c.name) << c.authority;
    EXPECT_EQ(split->port, c.port) << c.authority;
  }
}

// An opening bracket commits the text to the bracketed form. In "[::1:80" the last colon is
// therefore not taken as a port separator, and the missing bracket is the fault reported.
TEST(SplitHostPort, BracketsMustCloseAndBeFollowedByAPortOrNothing) {
  for (std::string_view authority : {"[", "[::1", "[::1:80"})
    EXPECT_EQ(split_host_port(authority).error(), HostPortFault::unterminated_ipv6) << authority;
  // Here the bracket does close, but the next byte is not a colon.
  for (std::string_view authority : {"[::1]80", "[::1]x:80", "[::1]]"})
    EXPECT_EQ(split_host_port(authority).error(), HostPortFault::after_ipv6) << authority;
}

}  // namespace
