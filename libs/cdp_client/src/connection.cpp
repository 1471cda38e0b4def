#include "cdp_client/connection.hpp"

#include "json_read.hpp"

#include "common/async_mutex.hpp"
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
#include <charconv>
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

constexpr std::string_view log_target = "cdp_client::connection";

// Chrome accepts DevTools messages of up to 100 MiB; screenshots, accessibility trees and
// trace chunks of tens of MB are normal.
constexpr std::uint64_t max_message_bytes = 256ull << 20;

constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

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
  std::string_view authority = url.substr(0, slash);
  parsed.target = slash == std::string_view::npos ? "/" : std::string(url.substr(slash));
  std::string_view port;
  if (authority.starts_with('[')) {  // [IPv6]:port
    auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    parsed.host = authority.substr(1, close - 1);
    auto rest = authority.substr(close + 1);
    if (!rest.empty() && !rest.starts_with(':')) return std::nullopt;
    if (!rest.empty()) port = rest.substr(1);
  } else {
    auto colon = authority.rfind(':');
    parsed.host = authority.substr(0, colon);
    if (colon != std::string_view::npos) port = authority.substr(colon + 1);
  }
  if (parsed.host.empty()) return std::nullopt;
  if (!port.empty()) parsed.port = port;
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

  std::mutex pending_guard;
  std::unordered_map<std::int64_t, common::UnboundedSender<json>> pending;
  bool reader_ended = false;  // no response can come any more

  std::mutex subscribers_guard;
  std::unordered_map<std::string, std::vector<common::UnboundedSender<json>>> subscribers;

  std::atomic<std::int64_t> next_id{1};
};

namespace {

using Shared = CdpConnection::Shared;

// TCP connection, TLS for wss://, then the WebSocket opening handshake.
template <class Socket>
asio::awaitable<beast::error_code> handshake(Socket& ws, Shared& shared, const WsUrl& url) {
  asio::ip::tcp::resolver resolver(shared.strand);
  auto [resolve_error, endpoints] = co_await resolver.async_resolve(url.host, url.port, use_tuple);
  if (resolve_error) co_return resolve_error;
  auto [connect_error, endpoint] = co_await beast::get_lowest_layer(ws).async_connect(endpoints, use_tuple);
  if (connect_error) co_return connect_error;
  if constexpr (std::is_same_v<Socket, TlsSocket>) {
    shared.tls.set_default_verify_paths();
    auto& tls_stream = ws.next_layer();
    tls_stream.set_verify_mode(asio::ssl::verify_peer);
    tls_stream.set_verify_callback(asio::ssl::host_name_verification(url.host));
    SSL_set_tlsext_host_name(tls_stream.native_handle(), url.host.c_str());
    auto [tls_error] = co_await tls_stream.async_handshake(asio::ssl::stream_base::client, use_tuple);
    if (tls_error) co_return tls_error;
  }
  ws.read_message_max(max_message_bytes);
  ws.auto_fragment(false);
  ws.text(true);
  const std::string host = url.host + ':' + std::to_string(endpoint.port());
  auto [handshake_error] = co_await ws.async_handshake(host, url.target, use_tuple);
  co_return handshake_error;
}

void handle_message(Shared& shared, json message) {
  if (auto* id_member = detail::member(message, "id")) {
    if (auto id = detail::as_int64(*id_member)) {
      std::lock_guard lock(shared.pending_guard);
      if (auto entry = shared.pending.find(*id); entry != shared.pending.end()) {
        entry->second.send(std::move(message));
        shared.pending.erase(entry);
      }
      return;
    }
  }
  if (auto* method = detail::text_member(message, "method")) {
    std::lock_guard lock(shared.subscribers_guard);
    if (auto list = shared.subscribers.find(*method); list != shared.subscribers.end())
      for (auto& subscriber : list->second) subscriber.send(message);
  }
}

// The UTF-16 code unit of the escape "\uXXXX" at `at`, if one stands there.
std::optional<unsigned> escaped_unit(std::string_view text, std::size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return std::nullopt;
  unsigned unit = 0;
  const char* digits = text.data() + at + 2;
  auto [end, error] = std::from_chars(digits, digits + 4, unit, 16);
  if (error != std::errc() || end != digits + 4) return std::nullopt;
  return unit;
}

// A JavaScript string may hold a lone UTF-16 surrogate, which Chrome writes as an escape such as
// "\ud800": JSON grammar allows it, but it is no Unicode text, so the JSON reader refuses the
// whole message and its command would never be answered. Such escapes become U+FFFD; nothing
// when the text has none.
std::optional<std::string> replace_lone_surrogates(std::string_view text) {
  const auto is_high = [](std::optional<unsigned> u) { return u && *u >= 0xD800 && *u <= 0xDBFF; };
  const auto is_low = [](std::optional<unsigned> u) { return u && *u >= 0xDC00 && *u <= 0xDFFF; };
  std::string repaired;
  bool replaced = false;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      repaired += text[i++];
      continue;
    }
    const auto unit = escaped_unit(text, i);
    const std::size_t kept = is_high(unit) && is_low(escaped_unit(text, i + 6)) ? 12
                             : is_high(unit) || is_low(unit)                     ? 0
                                                                                 : 2;
    if (kept == 0) {
      repaired += "\\ufffd";
      i += 6;
      replaced = true;
    } else {
      repaired.append(text.substr(i, kept));  // a pair, another escape, or "\\" as a whole
      i += kept;
    }
  }
  if (!replaced) return std::nullopt;
  return repaired;
}

json parse_message(std::string_view text) {
  auto message = json::parse(text, nullptr, false);
  if (!message.is_discarded()) return message;
  auto repaired = replace_lone_surrogates(text);
  return repaired ? json::parse(*repaired, nullptr, false) : std::move(message);
}

asio::awaitable<void> read_loop(std::shared_ptr<Shared> shared) {
  beast::flat_buffer buffer;
  for (;;) {
    auto [error, size] = co_await shared->with_socket(
        [&](auto& ws) { return ws.async_read(buffer, use_tuple); });
    if (error == websocket::error::closed) {
      common::log::info(log_target, "WebSocket closed by remote");
      break;
    }
    if (error == asio::error::eof) break;
    if (error) {
      common::log::error(log_target, "WebSocket read error", {{"error", error.message()}});
      break;
    }
    bool text = shared->with_socket([](auto& ws) { return ws.got_text(); });
    if (text) {
      auto message = parse_message({static_cast<const char*>(buffer.data().data()), buffer.size()});
      if (!message.is_discarded()) handle_message(*shared, std::move(message));
    }
    buffer.consume(buffer.size());
  }
  std::lock_guard lock(shared->pending_guard);
  shared->reader_ended = true;
  shared->pending.clear();  // every waiting command now sees ConnectionClosed
}

asio::awaitable<beast::error_code> write_frame(std::shared_ptr<Shared> shared, std::string frame) {
  auto guard = co_await shared->writer.lock();
  // Not cancellable: a frame cut short would break the stream for everyone.
  auto token = asio::bind_cancellation_slot(asio::cancellation_slot(), use_tuple);
  auto [error, size] = co_await shared->with_socket(
      [&](auto& ws) { return ws.async_write(asio::buffer(frame), token); });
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

CdpConnection::CdpConnection(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
CdpConnection::~CdpConnection() = default;

CdpTask<std::shared_ptr<CdpConnection>> CdpConnection::connect(std::string url) {
  common::log::info(log_target, "Connecting to Chrome DevTools", {{"url", url}});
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

CdpTask<json> CdpConnection::send_command(std::string method, json params,
                                          std::optional<std::string> session_id) {
  auto shared = shared_;
  const std::int64_t id = shared->next_id.fetch_add(1);
  json command = json::object();
  command["id"] = id;
  command["method"] = std::move(method);
  command["params"] = std::move(params);
  if (session_id) command["sessionId"] = std::move(*session_id);

  auto [sender, receiver] = common::make_unbounded_channel<json>();
  {
    std::lock_guard lock(shared->pending_guard);
    if (shared->reader_ended) co_return std::unexpected(CdpError::ConnectionClosed{});
    shared->pending.emplace(id, std::move(sender));
  }
  PendingEntry entry{*shared, id};

  // Written on the connection's strand; temporaries kept out of the co_await on purpose
  // (g++ 12 mishandles some of them across a suspension).
  auto writing = asio::co_spawn(shared->strand, write_frame(shared, detail::dump(command)),
                                asio::use_awaitable);
  auto write_error = co_await std::move(writing);
  if (write_error) co_return std::unexpected(CdpError::SendFailed{write_error.message()});

  auto response = co_await receiver.receive();
  if (!response) co_return std::unexpected(CdpError::ConnectionClosed{});
  co_return read_response(std::move(*response));
}

asio::awaitable<EventReceiver> CdpConnection::subscribe_events(std::string method) {
  auto [sender, receiver] = common::make_unbounded_channel<json>();
  {
    std::lock_guard lock(shared_->subscribers_guard);
    shared_->subscribers[std::move(method)].push_back(std::move(sender));
  }
  co_return std::move(receiver);
}

}  // namespace cdp_client
