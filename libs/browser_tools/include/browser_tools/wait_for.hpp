#pragma once
// Waiting until a page's body text shows one of several texts.

#include <cdp_client/page.hpp>

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace browser_tools {

// The texts as a debug list: ["a", "b \"quoted\""], control characters escaped.
std::string texts_debug_form(const std::vector<std::string>& texts);

// A script that is true as soon as the page's body text contains any of the texts.
std::string text_probe_expression(const std::vector<std::string>& texts);

using TimeLimit = std::chrono::duration<std::uint64_t, std::milli>;

// Probes the page at once and then every 200 ms until a probe answers true. After `limit` it
// fails with "Timeout waiting for text {:?} after {}ms". A probe that does not answer is given
// up when the limit is reached, so a stalled page cannot stretch the wait.
boost::asio::awaitable<std::expected<void, std::string>> wait_for_text(const cdp_client::CdpPage& page,
                                                                       const std::vector<std::string>& texts,
                                                                       TimeLimit limit);

}  // namespace browser_tools
