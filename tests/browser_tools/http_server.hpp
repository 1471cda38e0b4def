/*
 * Answers one connection at a time: it reads up to the blank line ending the headers, looks up the
 * path and closes after the response. Tests build addresses with url(), and the destructor stops
 * the accept loop before joining the thread.
 */
#pragma once
// A tiny HTTP server on loopback serving fixed pages by path, on its own thread.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

#include <fmt/format.h>

#include <sys/socket.h>

#include <istream>
#include <map>
#include <string>
#include <thread>

class HttpServer {
 public:
  explicit HttpServer(std::map<std::string, std::string> pages)
      : pages_(std::move(pages)), acceptor_(io_, {boost::asio::ip::make_address("127.0.0.1"), 0}) {
    thread_ = std::thread([this] { serve(); });
  }
  ~HttpServer() {
    ::shutdown(acceptor_.native_handle(), SHUT_RDWR);  // ends the blocking accept
    thread_.join();
  }

  std::string url(std::string_view path) const {
    // Binding to port 0 let the system choose, so the real port is asked for here.
    return fmt::format("http://127.0.0.1:{}{}", acceptor_.local_endpoint().port(), path);
  }

 private:
  void serve() {
    for (;;) {
      boost::asio::ip::tcp::socket socket(io_);
      boost::system::error_code ec;
      acceptor_.accept(socket, ec);
      if (ec) return;
      boost::asio::streambuf request;
      boost::asio::read_until(socket, request, "\r\n\r\n", ec);
      // A client that leaves before finishing its headers costs only its own connection.
      if (ec) continue;
      std::istream lines(&request);
      std::string method, target;
      lines >> method >> target;
      // The query is ignored: "/a?x=1" finds the page "/a". Without a '?', find gives npos and the
      // whole target is kept.
      const auto path = target.substr(0, target.find('?'));
      const auto page = pages_.find(path);
      const bool found = page != pages_.end();
      // The conditional makes a temporary string either way, and the const reference keeps it
      // alive.
      const std::string& body = found ? page->second : std::string();
      const auto response = fmt::format(
          "HTTP/1.1 {}\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: {}\r\n"
          "Connection: close\r\n\r\n{}",
          found ? "200 OK" : "404 Not Found", body.size(), body);
      boost::asio::write(socket, boost::asio::buffer(response), ec);
    }
  }

  std::map<std::string, std::string> pages_;
  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  std::thread thread_;
};
