#pragma once
// The one WebSocket connection to Chrome's browser-level DevTools endpoint: numbers commands,
// matches responses to their callers and fans events out to subscribers. Usable from
// coroutines on any number of threads.

#include "cdp_client/error.hpp"

#include "common/unbounded_channel.hpp"

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace simdjson {
struct padded_string;
}

namespace cdp_client {

// Whole event messages ("method", "params", and "sessionId" for page events).
using EventReceiver = common::UnboundedReceiver<nlohmann::json>;

// A whole message exactly as Chrome sent it, padded for a SIMD JSON reader: for the answers
// large enough that their callers read what they need straight from the text.
using RawMessage = std::shared_ptr<const simdjson::padded_string>;
using RawEventReceiver = common::UnboundedReceiver<RawMessage>;
std::string_view text_of(const RawMessage& message);

// Drops the read buffers and parsers kept for large messages, each sized to the largest message
// it has held; for a program gone idle. Those in use at the time are kept when they come back.
void drop_idle_buffers();

class CdpConnection {
 public:
  // Opens a ws:// or wss:// URL on the calling coroutine's executor and starts the reader.
  static CdpTask<std::shared_ptr<CdpConnection>> connect(std::string url);

  // Sends one command and waits, without a time limit, for its "result".
  CdpTask<nlohmann::json> send_command(std::string method, nlohmann::json params,
                                       std::optional<std::string> session_id = std::nullopt);

  // The same, yielding the whole response message unread once it is known to be no "error"
  // answer. Its text may still be malformed: the caller's reading finds that out.
  CdpTask<RawMessage> send_command_raw(std::string method, nlohmann::json params,
                                       std::optional<std::string> session_id = std::nullopt);

  // Every later event whose "method" is exactly `method`, whichever session sent it.
  boost::asio::awaitable<EventReceiver> subscribe_events(std::string method);
  // Every later event of any of `methods` on one receiver, in the order Chrome sent them.
  boost::asio::awaitable<EventReceiver> subscribe_events_in_order(std::vector<std::string> methods);
  // The same as unread messages.
  boost::asio::awaitable<RawEventReceiver> subscribe_raw_events(std::string method);

  struct Shared;  // state shared with the reader, which outlives no socket
  explicit CdpConnection(std::shared_ptr<Shared> shared);
  ~CdpConnection();
  CdpConnection(const CdpConnection&) = delete;
  CdpConnection& operator=(const CdpConnection&) = delete;

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace cdp_client
