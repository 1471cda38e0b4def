/*
 * Accepts a single WebSocket connection on a loopback port and serves it from a background thread.
 * Each command is first recorded under the mutex, then handed to the script, whose messages go
 * back in order. Tests connect to url() and read commands() from their own thread; the destructor
 * shuts the sockets down to end a blocking call, then joins.
 */
#pragma once
// A scripted DevTools endpoint: answers each command through a script and records what it got,
// so tests can make Chrome's answers fail on purpose.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include <sys/socket.h>

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class FakeDevTools {
 public:
  // Given a command, the messages to send back: its response and any events.
  using Script = std::function<std::vector<nlohmann::json>(const nlohmann::json& command)>;

  explicit FakeDevTools(Script script)
      : script_(std::move(script)),
        acceptor_(io_, {boost::asio::ip::make_address("127.0.0.1"), 0}),
        socket_(io_) {
    // Started in the constructor's body, when all members exist, including the mutex and list
    // declared after thread_.
    thread_ = std::thread([this] { serve(); });
  }
  ~FakeDevTools() {
    ::shutdown(socket_.native_handle(), SHUT_RDWR);
    ::shutdown(acceptor_.native_handle(), SHUT_RDWR);
    // Destroying a std::thread that is still joinable would end the process.
    thread_.join();
  }

  std::string url() const {
    return fmt::format("ws://127.0.0.1:{}/devtools/browser/fake", acceptor_.local_endpoint().port());
  }

  // "method" or "method@sessionId" for every command received so far.
  std::vector<std::string> commands() const {
    // The serving thread may be appending, so callers get a copy made under the lock.
    std::lock_guard lock(mutex_);
    return commands_;
  }

  // Repeats the command's id so the client can match the answer: {"id":7} gives
  // {"id":7,"result":...}. The command must contain an id.
  static nlohmann::json result(const nlohmann::json& command, nlohmann::json result) {
    return {{"id", command["id"]}, {"result", std::move(result)}};
  }
  static nlohmann::json error(const nlohmann::json& command, std::string message) {
    return {{"id", command["id"]}, {"error", {{"code", -32000}, {"message", std::move(message)}}}};
  }

 private:
  void serve() {
    boost::system::error_code ec;
    acceptor_.accept(socket_, ec);
    if (ec) return;
    boost::beast::websocket::stream<boost::asio::ip::tcp::socket&> ws(socket_);
    ws.accept(ec);
    ws.text(true);
    while (!ec) {
      // A fresh buffer for each message, because read() appends to what is already there.
      boost::beast::flat_buffer buffer;
      ws.read(buffer, ec);
      if (ec) return;
      const auto command = nlohmann::json::parse(boost::beast::buffers_to_string(buffer.data()));
      {
        // Recorded before the script answers, so a test holding the reply finds its command
        // listed. The lock is released before the script runs.
        std::lock_guard lock(mutex_);
        commands_.push_back(command["method"].get<std::string>() +
                            (command.contains("sessionId")
                                 ? "@" + command["sessionId"].get<std::string>()
                                 : ""));
      }
      // Each element becomes a message of its own; an empty vector leaves the command unanswered.
      for (const auto& message : script_(command)) ws.write(boost::asio::buffer(message.dump()), ec);
    }
  }

  Script script_;
  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::ip::tcp::socket socket_;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<std::string> commands_;
};
