#pragma once
// A WebSocket peer on loopback standing in for Chrome's DevTools endpoint: it accepts one
// client and answers each command through a script, so tests can make Chrome's answers fail
// on purpose. It records every text frame it receives; the test can also send frames and
// close the socket itself.

#include "async_loop.hpp"

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace corvane_test {

class ScriptedServer {
 public:
  // Given a command, the messages to send back: its response and any events; none to stay silent.
  using Responder = std::function<std::vector<nlohmann::json>(const nlohmann::json& command)>;

  explicit ScriptedServer(Loop& loop, Responder responder = {});
  ~ScriptedServer();
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  std::string url() const;
  // The received text frames, once there are at least `count` of them.
  std::vector<std::string> frames(std::size_t count = 0);
  std::vector<nlohmann::json> commands(std::size_t count = 0);

  void send_text(std::string text);
  void send_binary(std::string data);
  void close();  // a close frame
  void drop();   // the TCP connection ends without a close frame

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// The usual answer: {"id": the command's id, "result": result}.
nlohmann::json reply(const nlohmann::json& command, nlohmann::json result);
// A protocol error answer, as Chrome gives one.
nlohmann::json reply_error(const nlohmann::json& command, std::string message);
// A responder that answers every command with the result `results(command)`.
ScriptedServer::Responder answering(std::function<nlohmann::json(const nlohmann::json& command)> results);

}  // namespace corvane_test
