/*
 * Runs a one-client WebSocket server as coroutines on one strand of the test's loop. serve accepts
 * the client, records each frame it reads and passes parsed ones to the responder, whose messages
 * join the same queue as those the test sends. write_loop alone drains that queue, so two writes
 * never overlap, as Beast requires. The coroutine holds State through a shared pointer, so State
 * may outlive the ScriptedServer.
 */
#include "scripted_devtools.hpp"

#include "common/unbounded_channel.hpp"
#include "eventually.hpp"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <variant>

namespace corvane_test {

using nlohmann::json;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using asio::ip::tcp;

namespace {

struct Text {
  std::string data;
};
struct Binary {
  std::string data;
};
struct Close {};
struct Drop {};
using Outgoing = std::variant<Text, Binary, Close, Drop>;

}  // namespace

struct ScriptedServer::State {
  explicit State(asio::io_context& context)
      : strand(asio::make_strand(context)), acceptor(strand, {asio::ip::make_address("127.0.0.1"), 0}) {}

  asio::strand<asio::io_context::executor_type> strand;
  tcp::acceptor acceptor;
  // Declared after acceptor because the initialiser reads the bound address, where port 0 has
  // become a real port. Keeping the number lets url() leave the acceptor to the strand.
  unsigned short port = acceptor.local_endpoint().port();
  Responder responder;

  std::mutex guard;
  std::condition_variable changed;
  std::vector<std::string> frames;

  common::UnboundedSender<Outgoing> outgoing;

  void queue(Outgoing message) { outgoing.send(std::move(message)); }

  asio::awaitable<void> serve(common::UnboundedReceiver<Outgoing> queued) {
    auto [accept_error, socket] = co_await acceptor.async_accept(asio::as_tuple(asio::use_awaitable));
    if (accept_error) co_return;
    auto ws = std::make_shared<websocket::stream<beast::tcp_stream>>(std::move(socket));
    // Zero lifts Beast's message size limit.
    ws->read_message_max(0);
    ws->auto_fragment(false);  // Chrome sends each message as one frame
    auto [handshake_error] = co_await ws->async_accept(asio::as_tuple(asio::use_awaitable));
    if (handshake_error) co_return;
    // The writer starts only now, so nothing queued before the handshake goes out early. Both
    // coroutines share ws, which lives until the later one ends.
    asio::co_spawn(strand, write_loop(ws, std::move(queued)), asio::detached);
    beast::flat_buffer buffer;
    for (;;) {
      auto [error, size] = co_await ws->async_read(buffer, asio::as_tuple(asio::use_awaitable));
      if (error) co_return;
      std::string frame = beast::buffers_to_string(buffer.data());
      buffer.consume(size);
      {
        // Recorded before the responder runs, so the test can already see a frame when its answer
        // reaches the client.
        std::lock_guard lock(guard);
        frames.push_back(frame);
      }
      changed.notify_all();
      // Text that is not JSON yields a discarded value instead of an exception: the frame stays
      // recorded but gets no answer.
      auto command = json::parse(frame, nullptr, false);
      if (responder && !command.is_discarded())
        for (const auto& message : responder(command)) queue(Text{message.dump()});
    }
  }

  static asio::awaitable<void> write_loop(std::shared_ptr<websocket::stream<beast::tcp_stream>> ws,
                                          common::UnboundedReceiver<Outgoing> queued) {
    // Write errors are dropped: when the client has gone, the loop still runs until receive gives
    // nothing.
    while (auto message = co_await queued.receive()) {
      if (auto* text = std::get_if<Text>(&*message)) {
        ws->text(true);
        co_await ws->async_write(asio::buffer(text->data), asio::as_tuple(asio::use_awaitable));
      } else if (auto* binary = std::get_if<Binary>(&*message)) {
        ws->binary(true);
        co_await ws->async_write(asio::buffer(binary->data), asio::as_tuple(asio::use_awaitable));
      } else if (std::holds_alternative<Close>(*message)) {
        co_await ws->async_close(websocket::close_code::normal, asio::as_tuple(asio::use_awaitable));
      } else {
        beast::error_code ignored;
        beast::get_lowest_layer(*ws).socket().shutdown(tcp::socket::shutdown_both, ignored);
        beast::get_lowest_layer(*ws).socket().close(ignored);
      }
    }
  }
};

ScriptedServer::ScriptedServer(Loop& loop, Responder responder)
    : state_(std::make_shared<State>(loop.context())) {
  state_->responder = std::move(responder);
  auto [sender, receiver] = common::make_unbounded_channel<Outgoing>();
  state_->outgoing = std::move(sender);
  asio::co_spawn(
      state_->strand,
      [state = state_, queued = std::move(receiver)]() mutable { return state->serve(std::move(queued)); },
      asio::detached);
}

// Drop is queued to end a live connection; closing the acceptor ends a serve still waiting for a
// client. That close is posted because the acceptor belongs to the strand, and nothing here waits
// for it.
ScriptedServer::~ScriptedServer() {
  state_->queue(Drop{});
  state_->outgoing.close();
  asio::post(state_->strand, [state = state_] { state->acceptor.close(); });
}

std::string ScriptedServer::url() const {
  return "ws://127.0.0.1:" + std::to_string(state_->port) + "/devtools/browser/test";
}

// A count of 0 returns at once. A timeout marks the test failed but still returns what arrived:
// frames(3) after two frames gives two, so check the size before indexing.
std::vector<std::string> ScriptedServer::frames(std::size_t count) {
  std::unique_lock lock(state_->guard);
  if (!state_->changed.wait_for(lock, GENEROUS_WAIT, [&] { return state_->frames.size() >= count; }))
    ADD_FAILURE() << "expected " << count << " frames, got " << state_->frames.size();
  return state_->frames;
}

std::vector<json> ScriptedServer::commands(std::size_t count) {
  std::vector<json> parsed;
  for (const auto& frame : frames(count)) parsed.push_back(json::parse(frame));
  return parsed;
}

void ScriptedServer::send_text(std::string text) { state_->queue(Text{std::move(text)}); }
void ScriptedServer::send_binary(std::string data) { state_->queue(Binary{std::move(data)}); }
void ScriptedServer::close() { state_->queue(Close{}); }
void ScriptedServer::drop() { state_->queue(Drop{}); }

// Throws when the command has no id. A command with id 7 and the result true give
// {"id":7,"result":true}.
json reply(const json& command, json result) {
  return {{"id", command.at("id")}, {"result", std::move(result)}};
}

json reply_error(const json& command, std::string message) {
  return {{"id", command.at("id")}, {"error", {{"code", -32000}, {"message", std::move(message)}}}};
}

ScriptedServer::Responder answering(std::function<json(const json& command)> results) {
  return [results = std::move(results)](const json& command) -> std::vector<json> {
    return {reply(command, results(command))};
  };
}

}  // namespace corvane_test
