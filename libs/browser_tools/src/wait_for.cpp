/*
 * Waits until the page's visible text contains at least one of the given texts or the time limit
 * passes. The texts become one JavaScript condition, built once and evaluated again in each round
 * with a pause in between. A single timer serves both as the limit on a running probe and as the
 * pause, so it is set anew before each use.
 */
#include "browser_tools/wait_for.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include <limits>
#include <variant>

namespace browser_tools {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto POLL_INTERVAL = std::chrono::milliseconds(200);

void append_debug_text(std::string& out, const std::string& text) {
  out.push_back('"');
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char ch = text[i];
    const auto c = static_cast<unsigned char>(ch);
    // The C1 controls U+0080 to U+009F are the UTF-8 pairs C2 80 to C2 9F.
    if (const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        c == 0xC2 && next >= 0x80 && next <= 0x9F) {
      out += fmt::format("\\u{{{:x}}}", next);
      ++i;
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7F)
          out += fmt::format("\\u{{{:x}}}", c);
        else
          out.push_back(ch);
    }
  }
  out.push_back('"');
}

// `start + limit_ms`, or the farthest time point when that lies beyond it.
Clock::time_point deadline_after(Clock::time_point start, std::uint64_t limit_ms) {
  // Comparing against the room left, before adding, keeps a huge limit from overflowing the
  // clock's range.
  const auto room = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::time_point::max() - start);
  if (limit_ms >= static_cast<std::uint64_t>(room.count())) return Clock::time_point::max();
  return start + std::chrono::milliseconds(limit_ms);
}

}  // namespace

std::string texts_debug_form(const std::vector<std::string>& texts) {
  std::string out = "[";
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += ", ";
    append_debug_text(out, texts[i]);
  }
  out += "]";
  return out;
}

std::string text_probe_expression(const std::vector<std::string>& texts) {
  std::string expression;
  for (const auto& text : texts) {
    if (!expression.empty()) expression += " || ";
    // A JSON string doubles as a JavaScript literal, so quotes and backslashes in the text cannot
    // end it early. Invalid UTF-8 is replaced, where the default handler would throw.
    const auto literal = nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    expression += fmt::format("document.body && document.body.innerText.includes({})", literal);
  }
  return expression;
}

// Both references are used again after suspensions, so the caller must keep the page and the texts
// alive until the wait completes.
asio::awaitable<std::expected<void, std::string>> wait_for_text(const cdp_client::CdpPage& page,
                                                                const std::vector<std::string>& texts,
                                                                TimeLimit limit) {
  using namespace asio::experimental::awaitable_operators;
  const auto expression = text_probe_expression(texts);
  const auto start = Clock::now();
  const auto deadline = deadline_after(start, limit.count());
  asio::steady_timer timer(co_await asio::this_coro::executor);
  for (;;) {
    // The limit is tested only here, so a probe cut off by the timer is still followed by one
    // pause before the timeout is returned.
    if (Clock::now() > deadline)
      co_return std::unexpected(
          fmt::format("Timeout waiting for text {} after {}ms", texts_debug_form(texts), limit.count()));
    timer.expires_at(deadline);
    // Whichever finishes first cancels the other, so a page that never answers cannot hold the
    // wait past the deadline.
    auto probe = co_await (page.evaluate(expression) || timer.async_wait(asio::use_awaitable));
    // A failed evaluation, or the null from a page without a body yet, counts as not found and is
    // tried again.
    if (const auto* answer = std::get_if<0>(&probe); answer && *answer && **answer == true)
      co_return std::expected<void, std::string>{};
    timer.expires_after(POLL_INTERVAL);
    co_await timer.async_wait(asio::use_awaitable);
  }
}

}  // namespace browser_tools
