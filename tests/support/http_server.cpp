#include "http_server.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <fmt/format.h>

namespace corvane_test {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

// Errors arrive as the first tuple element instead of being thrown, so a dropped connection ends
// quietly.
constexpr auto TOKEN = asio::as_tuple(asio::use_awaitable);

asio::awaitable<void> serve(tcp::socket socket, const std::map<std::string, HttpResponse>& routes) {
  std::string request;
  // Reads up to the blank line after the headers. Neither the method nor a body is looked at.
  auto [error, n] = co_await asio::async_read_until(socket, asio::dynamic_buffer(request), "\r\n\r\n", TOKEN);
  if (error) co_return;  // a preconnect that never sent a request
  // "GET /path?query HTTP/1.1"
  const auto start = request.find(' ') + 1;
  // For "GET /a?x=1 HTTP/1.1" start is 4 and the '?' is at 6, so path is "/a".
  std::string path = request.substr(start, request.find_first_of(" ?", start) - start);
  const auto route = routes.find(path);
  const HttpResponse response =
      route != routes.end() ? route->second : HttpResponse{"text/plain", "not found", 404};
  const std::string head = fmt::format(
      "HTTP/1.1 {} {}\r\nContent-Type: {}\r\nContent-Length: {}\r\nCache-Control: no-store\r\n"
      "Connection: close\r\n\r\n",
      response.status, response.status == 200 ? "OK" : "Not Found", response.content_type,
      response.body.size());
  // The joined string is a temporary that lives until the awaited write is done; the buffer merely
  // points into it.
  co_await asio::async_write(socket, asio::buffer(head + response.body), TOKEN);
}

asio::awaitable<void> accept_loop(tcp::acceptor& acceptor,
                                  const std::map<std::string, HttpResponse>& routes) {
  for (;;) {
    auto [error, socket] = co_await acceptor.async_accept(TOKEN);
    if (error) co_return;
    asio::co_spawn(acceptor.get_executor(), serve(std::move(socket), routes), asio::detached);
  }
}

std::map<std::string, HttpResponse> as_html(const std::map<std::string, std::string>& pages) {
  std::map<std::string, HttpResponse> routes;
  for (const auto& [path, body] : pages) routes.emplace(path, HttpResponse{"text/html; charset=utf-8", body});
  return routes;
}

}  // namespace

HttpServer::HttpServer(const std::map<std::string, std::string>& html_pages)
    : HttpServer(as_html(html_pages)) {}

// Port 0 lets the system pick a free one. The acceptor is listening once constructed, so
// connections made before the thread runs wait in the queue.
HttpServer::HttpServer(std::map<std::string, HttpResponse> routes)
    : routes_(std::move(routes)), acceptor_(io_, {asio::ip::make_address("127.0.0.1"), 0}) {
  // Spawned before the thread starts, because io_.run() returns at once when there is no work.
  asio::co_spawn(io_, accept_loop(acceptor_, routes_), asio::detached);
  thread_ = std::thread([this] { io_.run(); });
}

HttpServer::~HttpServer() {
  // Stopping makes run() return even with connections still open, so the join does not wait for
  // them.
  io_.stop();
  thread_.join();
}

// Asks the acceptor for the port, since the one requested was 0.
std::string HttpServer::url(const std::string& path) const {
  return fmt::format("http://127.0.0.1:{}{}", acceptor_.local_endpoint().port(), path);
}

}  // namespace corvane_test
