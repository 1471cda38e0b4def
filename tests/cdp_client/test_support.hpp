#pragma once
// What the DevTools client tests run against: an event loop on background threads, a
// scripted WebSocket peer standing in for Chrome, and a loopback HTTP server for real Chrome.

#include "cdp_client/error.hpp"

#include <boost/asio.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace cdp_test {

using nlohmann::json;
namespace asio = boost::asio;

// An io_context run by background threads for the lifetime of the object.
class Loop {
 public:
  explicit Loop(int threads = 1);
  ~Loop();

  asio::io_context& context() { return context_; }

  // Runs a coroutine on the loop and waits for its value.
  template <class T>
  T run(asio::awaitable<T> task) {
    return spawn(std::move(task)).get();
  }
  template <class T>
  std::future<T> spawn(asio::awaitable<T> task) {
    return asio::co_spawn(context_, std::move(task), asio::use_future);
  }

 private:
  asio::io_context context_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  std::vector<std::thread> threads_;
};

// A WebSocket peer on loopback that accepts one client and answers its commands with the
// responder (a whole response message, or nothing to stay silent). It records every text
// frame it receives; the test can also send frames and close the socket itself.
class ScriptedServer {
 public:
  using Responder = std::function<std::optional<json>(const json& command)>;

  ScriptedServer(Loop& loop, Responder responder = {});
  ~ScriptedServer();

  std::string url() const;
  // The received text frames, once there are at least `count` of them.
  std::vector<std::string> frames(std::size_t count = 0);
  std::vector<json> commands(std::size_t count = 0);

  void send_text(std::string text);
  void send_binary(std::string data);
  void close();  // a close frame
  void drop();   // the TCP connection ends without a close frame

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// The usual answer: {"id": the command's id, "result": result}.
json reply(const json& command, json result);
// A responder that answers every command with the result `results(command)`.
ScriptedServer::Responder answering(std::function<json(const json& command)> results);

// Serves fixed pages on http://127.0.0.1:{port}/{path}.
class HttpServer {
 public:
  HttpServer(Loop& loop, std::map<std::string, std::string> pages);
  ~HttpServer();
  std::string url(const std::string& path) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// A fresh directory under the system temporary directory, removed at the end.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

void write_file(const std::filesystem::path& path, const std::string& text, bool executable = false);
std::string read_file(const std::filesystem::path& path);

}  // namespace cdp_test
