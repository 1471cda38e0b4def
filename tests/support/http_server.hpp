#pragma once
// A small HTTP/1.1 server on a loopback port for the pages the browser tests load. Each
// connection gets one response and is closed; unknown paths get 404. Connections are served
// side by side, so a preconnect that never sends a request holds up nothing.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <map>
#include <string>
#include <thread>

namespace corvane_test {

struct HttpResponse {
  std::string content_type;
  std::string body;
  int status = 200;
};

class HttpServer {
 public:
  explicit HttpServer(std::map<std::string, HttpResponse> routes);
  // Every page served as "text/html; charset=utf-8".
  explicit HttpServer(const std::map<std::string, std::string>& html_pages);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // "http://127.0.0.1:<port><path>"
  std::string url(const std::string& path) const;

 private:
  std::map<std::string, HttpResponse> routes_;
  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  std::thread thread_;
};

}  // namespace corvane_test
