#include "cdp_client/connection.hpp"

#include "idle_pool.hpp"
#include "json_check.hpp"
#include "json_read.hpp"
#include "message_route.hpp"
#include "message_text.hpp"
#include "parser_pool.hpp"

#include "common/async_mutex.hpp"
#include "common/host_port.hpp"
#include "common/log.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <atomic>
#include <mutex>
#include <unordered_map>
#include <variant>
#include <vector>

namespace cdp_client {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using nlohmann::json;

namespace {

constexpr std::string_view LOG_TARGET = "cdp_client::connection";

// A command's answer, unread but for whether it has an "error" member.
struct RawAnswer {
  RawMessage message;
  bool has_error = false;
};

// Chrome accepts DevTools messages of up to 100 MiB; screenshots, accessibility trees and
// trace chunks of tens of MB are normal.
constexpr std::uint64_t MAX_MESSAGE_BYTES = 256ull << 20;

// From this size on a message is routed by a scan of its top level, and parsed into JSON values
// only for callers that want them; smaller ones are parsed at once. Trace data arrives in
// messages of some tens of KiB that only unread subscribers want.
constexpr std::size_t LARGE_MESSAGE_BYTES = 16u << 10;

constexpr auto USE_TUPLE = asio::as_tuple(asio::use_awaitable);

using PlainSocket = websocket::stream<beast::tcp_stream>;
using TlsSocket = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

struct WsUrl {
  bool secure;
  std::string host;
  std::string port;
  std::string target;
};

std::optional<WsUrl> parse_ws_url(std::string_view url) {
  WsUrl parsed;
  if (url.starts_with("ws://")) {
    parsed = {false, {}, "80", {}};
    url.remove_prefix(5);
  } else if (url.starts_with("wss://")) {
    parsed = {true, {}, "443", {}};
    url.remove_prefix(6);
  } else {
    return std::nullopt;
  }
  auto slash = url.find('/');
  parsed.target = slash == std::string_view::npos ? "/" : std::string(url.substr(slash));
  const auto split = common::split_host_port(url.substr(0, slash));
  if (!split || split->name().empty()) return std::nullopt;
  parsed.host = split->name();
  if (!split->port.empty()) parsed.port = split->port;
  return parsed;
}

}  // namespace

struct CdpConnection::Shared {
  using Socket = std::variant<PlainSocket, TlsSocket>;

  Shared(asio::any_io_executor executor, bool secure)
      : strand(asio::make_strand(executor)),
        tls(asio::ssl::context::tls_client),
        socket(secure ? Socket(std::in_place_type<TlsSocket>, strand, tls)
                      : Socket(std::in_place_type<PlainSocket>, strand)) {}

  template <class F>
  decltype(auto) with_socket(F&& f) {
    return std::visit(std::forward<F>(f), socket);
  }

  // Every socket operation runs on this strand: the reader, which also answers pings and
  // close frames, shares the stream with the writers.
  asio::strand<asio::any_io_executor> strand;
  asio::ssl::context tls;
  Socket socket;

  common::AsyncMutex writer;  // one whole frame at a time

  // A command's caller or an event subscriber, wanting parsed values or unread messages; a
  // caller of the latter also learns whether the answer is an error.
  using Receiver = std::variant<common::UnboundedSender<json>, common::UnboundedSender<RawMessage>,
                                common::UnboundedSender<RawAnswer>>;

  std::mutex pending_guard;
  std::unordered_map<std::int64_t, Receiver> pending;
  bool reader_ended = false;  // no response can come any more

  std::mutex subscribers_guard;
  std::unordered_map<std::string, std::vector<Receiver>> subscribers;

  std::atomic<std::int64_t> next_id{1};
};

namespace {

using Shared = CdpConnection::Shared;

// TCP connection, TLS for wss://, then the WebSocket opening handshake.
template <class Socket>
asio::awaitable<beast::error_code> handshake(Socket& ws, Shared& shared, const WsUrl& url) {
  asio::ip::tcp::resolver resolver(shared.strand);
  auto [resolve_error, endpoints] = co_await resolver.async_resolve(url.host, url.port, USE_TUPLE);
  if (resolve_error) co_return resolve_error;
  auto [connect_error, endpoint] = co_await beast::get_lowest_layer(ws).async_connect(endpoints, USE_TUPLE);
  if (connect_error) co_return connect_error;
  if constexpr (std::is_same_v<Socket, TlsSocket>) {
    shared.tls.set_default_verify_paths();
    auto& tls_stream = ws.next_layer();
    tls_stream.set_verify_mode(asio::ssl::verify_peer);
    tls_stream.set_verify_callback(asio::ssl::host_name_verification(url.host));
    SSL_set_tlsext_host_name(tls_stream.native_handle(), url.host.c_str());
    auto [tls_error] = co_await tls_stream.async_handshake(asio::ssl::stream_base::client, USE_TUPLE);
    if (tls_error) co_return tls_error;
  }
  ws.read_message_max(MAX_MESSAGE_BYTES);
  ws.auto_fragment(false);
  ws.text(true);
  const std::string host = url.host + ':' + std::to_string(endpoint.port());
  auto [handshake_error] = co_await ws.async_handshake(host, url.target, USE_TUPLE);
  co_return handshake_error;
}

// One incoming message, parsed or copied only as its receivers need it.
class Incoming {
 public:
  explicit Incoming(std::string_view text) : text_(text) {}

  // Null when the text is no JSON.
  const json* value() {
    if (!value_) value_ = detail::parse_message(text_);
    return value_->is_discarded() ? nullptr : &*value_;
  }

  const RawMessage& raw() {
    if (!raw_) raw_ = std::make_shared<const simdjson::padded_string>(detail::padded_copy(text_));
    return raw_;
  }

  std::optional<detail::Route> route() {
    const bool large = text_.size() >= LARGE_MESSAGE_BYTES;
    if (large)
      if (auto scanned = detail::scan_route(*raw())) return scanned;
    if (auto* message = value()) return detail::route_of(*message);
    // No JSON value, but a readable top level still names a receiver of unread messages.
    return large ? std::nullopt : detail::scan_route(*raw());
  }

  // False when the receiver wants values and the text is none. A receiver that is gone is
  // skipped.
  bool send_to(const Shared::Receiver& receiver, const detail::Route& route) {
    if (auto* raw_receiver = std::get_if<common::UnboundedSender<RawMessage>>(&receiver)) {
      raw_receiver->send(raw());
      return true;
    }
    if (auto* answer_receiver = std::get_if<common::UnboundedSender<RawAnswer>>(&receiver)) {
      answer_receiver->send(RawAnswer{raw(), route.has_error});
      return true;
    }
    auto* message = value();
    if (!message) return false;
    std::get<common::UnboundedSender<json>>(receiver).send(*message);
    return true;
  }

 private:
  std::string_view text_;
  std::optional<json> value_;
  RawMessage raw_;
};

// A message with an integer "id" goes to the command waiting for it, and is never an event;
// otherwise one with a text "method" goes to each of that method's subscribers.
void handle_message(Shared& shared, Incoming& message) {
  const auto route = message.route();
  if (!route) return;
  if (route->id) {
    std::lock_guard lock(shared.pending_guard);
    if (auto entry = shared.pending.find(*route->id); entry != shared.pending.end())
      if (message.send_to(entry->second, *route)) shared.pending.erase(entry);
    return;
  }
  if (!route->method) return;
  std::lock_guard lock(shared.subscribers_guard);
  if (auto list = shared.subscribers.find(*route->method); list != shared.subscribers.end())
    for (auto& subscriber : list->second) message.send_to(subscriber, *route);
}

// Whether the connection has ended; an end other than its closing is logged.
bool connection_ended(const beast::error_code& error) {
  if (error == websocket::error::closed) {
    common::log::info(LOG_TARGET, "WebSocket closed by remote");
    return true;
  }
  if (error == asio::error::eof) return true;
  if (error) common::log::error(LOG_TARGET, "WebSocket read error", {{"error", error.message()}});
  return static_cast<bool>(error);
}

// The rest of a message longer than its first piece, borrowed for that message alone: a reader
// waiting for the next message then holds no large buffer, and an idle program drops it.
class RestOfMessage {
 public:
  RestOfMessage() : buffer_(pool().take().value_or(beast::flat_buffer())) {}
  ~RestOfMessage() {
    buffer_.clear();
    const std::size_t capacity = buffer_.capacity();
    pool().give_back(std::move(buffer_), capacity);
  }
  RestOfMessage(const RestOfMessage&) = delete;
  RestOfMessage& operator=(const RestOfMessage&) = delete;

  beast::flat_buffer& operator*() { return buffer_; }

  static void drop_idle() { pool().drop(); }

 private:
  static detail::IdlePool<beast::flat_buffer>& pool() {
    // One: the client reads from one browser. Never destroyed: a reader may end during exit.
    static auto* shared = new detail::IdlePool<beast::flat_buffer>(1);
    return *shared;
  }

  beast::flat_buffer buffer_;
};

void deliver(Shared& shared, const beast::flat_buffer& buffer) {
  if (!shared.with_socket([](auto& ws) { return ws.got_text(); })) return;
  Incoming message({static_cast<const char*>(buffer.data().data()), buffer.size()});
  handle_message(shared, message);
}

asio::awaitable<void> read_loop(std::shared_ptr<Shared> shared) {
  beast::flat_buffer first_piece;  // a frame's worth of bytes at most
  for (;;) {
    auto [error, size] =
        co_await shared->with_socket([&](auto& ws) { return ws.async_read_some(first_piece, 0, USE_TUPLE); });
    if (connection_ended(error)) break;
    if (shared->with_socket([](auto& ws) { return ws.is_message_done(); })) {
      deliver(*shared, first_piece);
      first_piece.clear();
      continue;
    }
    RestOfMessage whole;
    (*whole).commit(asio::buffer_copy((*whole).prepare(first_piece.size()), first_piece.data()));
    first_piece.clear();
    auto [rest_error, rest_size] =
        co_await shared->with_socket([&](auto& ws) { return ws.async_read(*whole, USE_TUPLE); });
    if (connection_ended(rest_error)) break;
    deliver(*shared, *whole);
  }
  std::lock_guard lock(shared->pending_guard);
  shared->reader_ended = true;
  shared->pending.clear();  // every waiting command now sees ConnectionClosed
}

asio::awaitable<beast::error_code> write_frame(std::shared_ptr<Shared> shared, std::string frame) {
  auto guard = co_await shared->writer.lock();
  // Not cancellable: a frame cut short would break the stream for everyone.
  auto token = asio::bind_cancellation_slot(asio::cancellation_slot(), USE_TUPLE);
  auto [error, size] =
      co_await shared->with_socket([&](auto& ws) { return ws.async_write(asio::buffer(frame), token); });
  co_return error;
}

// Removes a command's pending entry when its caller stops waiting for any reason.
struct PendingEntry {
  Shared& shared;
  std::int64_t id;
  ~PendingEntry() {
    std::lock_guard lock(shared.pending_guard);
    shared.pending.erase(id);
  }
};

CdpResult<json> read_response(json response) {
  if (auto* error = detail::member(response, "error")) {
    std::int64_t code = -1;
    std::string message = "Unknown error";
    if (auto* code_member = detail::member(*error, "code"))
      code = detail::as_int64(*code_member).value_or(-1);
    if (auto* text = detail::text_member(*error, "message")) message = *text;
    return std::unexpected(CdpError::Protocol{code, std::move(message)});
  }
  if (response.is_object())
    if (auto result = response.find("result"); result != response.end()) return std::move(*result);
  return json(nullptr);
}

}  // namespace

std::string_view text_of(const RawMessage& message) { return {message->data(), message->size()}; }

void drop_idle_buffers() {
  RestOfMessage::drop_idle();
  detail::drop_idle_parsers();
  detail::drop_idle_dom_parsers();
}

CdpConnection::CdpConnection(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
CdpConnection::~CdpConnection() = default;

CdpTask<std::shared_ptr<CdpConnection>> CdpConnection::connect(std::string url) {
  common::log::info(LOG_TARGET, "Connecting to Chrome DevTools", {{"url", url}});
  auto parsed = parse_ws_url(url);
  if (!parsed)
    co_return std::unexpected(CdpError::ConnectionFailed{fmt::format("Invalid WebSocket URL: \"{}\"", url)});
  auto executor = co_await asio::this_coro::executor;
  auto shared = std::make_shared<Shared>(executor, parsed->secure);
  auto opening = shared->with_socket([&](auto& ws) { return handshake(ws, *shared, *parsed); });
  auto error = co_await std::move(opening);
  if (error) co_return std::unexpected(CdpError::ConnectionFailed{error.message()});
  asio::co_spawn(shared->strand, read_loop(shared), asio::detached);
  co_return std::make_shared<CdpConnection>(std::move(shared));
}

namespace {

// Writes one command and waits, without a time limit, for the message that answers it.
template <class Answer>
CdpTask<Answer> exchange(std::shared_ptr<Shared> shared, std::string method, json params,
                         std::optional<std::string> session_id) {
  const std::int64_t id = shared->next_id.fetch_add(1);
  json command = json::object();
  command["id"] = id;
  command["method"] = std::move(method);
  command["params"] = std::move(params);
  if (session_id) command["sessionId"] = std::move(*session_id);

  auto [sender, receiver] = common::make_unbounded_channel<Answer>();
  {
    std::lock_guard lock(shared->pending_guard);
    if (shared->reader_ended) co_return std::unexpected(CdpError::ConnectionClosed{});
    shared->pending.emplace(id, std::move(sender));
  }
  PendingEntry entry{*shared, id};

  // Written on the connection's strand; made apart from the co_await (g++ 12's coroutine rules,
  // docs/architecture.md).
  auto writing =
      asio::co_spawn(shared->strand, write_frame(shared, detail::dump(command)), asio::use_awaitable);
  auto write_error = co_await std::move(writing);
  if (write_error) co_return std::unexpected(CdpError::SendFailed{write_error.message()});

  auto response = co_await receiver.receive();
  if (!response) co_return std::unexpected(CdpError::ConnectionClosed{});
  co_return std::move(*response);
}

template <class Message>
asio::awaitable<common::UnboundedReceiver<Message>> subscribe(Shared& shared,
                                                              std::vector<std::string> methods) {
  auto [sender, receiver] = common::make_unbounded_channel<Message>();
  {
    std::lock_guard lock(shared.subscribers_guard);
    for (auto& method : methods) shared.subscribers[std::move(method)].push_back(sender);
  }
  co_return std::move(receiver);
}

}  // namespace

CdpTask<json> CdpConnection::send_command(std::string method, json params,
                                          std::optional<std::string> session_id) {
  auto answer = co_await exchange<json>(shared_, std::move(method), std::move(params), std::move(session_id));
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  co_return read_response(std::move(*answer));
}

CdpTask<RawMessage> CdpConnection::send_command_raw(std::string method, json params,
                                                    std::optional<std::string> session_id) {
  auto answer =
      co_await exchange<RawAnswer>(shared_, std::move(method), std::move(params), std::move(session_id));
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  if (!answer->has_error) co_return std::move(answer->message);
  // An error answer reads as a command's answer does.
  auto response = read_response(detail::parse_message(text_of(answer->message)));
  if (!response) co_return std::unexpected(std::move(response.error()));
  co_return std::move(answer->message);
}

asio::awaitable<EventReceiver> CdpConnection::subscribe_events(std::string method) {
  return subscribe<json>(*shared_, std::vector{std::move(method)});
}

asio::awaitable<EventReceiver> CdpConnection::subscribe_events_in_order(std::vector<std::string> methods) {
  return subscribe<json>(*shared_, std::move(methods));
}

asio::awaitable<RawEventReceiver> CdpConnection::subscribe_raw_events(std::string method) {
  return subscribe<RawMessage>(*shared_, std::vector{std::move(method)});
}

}  // namespace cdp_client
