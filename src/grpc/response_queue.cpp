#include "grpc/response_queue.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>

namespace corvane_client::grpc {
namespace {

namespace asio = boost::asio;

// Runs on the writer's own io_context, so a queued response wakes the writer thread directly.
asio::awaitable<void> drain(std::shared_ptr<ResponseQueue> queue, ToolSessionStream& stream) {
  while (true) {
    auto [error, response] = co_await queue->async_receive(asio::as_tuple(asio::use_awaitable));
    if (error) co_return;  // closed by the session: it is over
    if (!stream.Write(response)) break;
  }
  // The stream is broken: later responses cannot reach the server, so senders must not wait.
  queue->close();
}

}  // namespace

bool send_blocking(ResponseQueue& queue, proto::ToolResponse response) {
  try {
    queue.async_send(boost::system::error_code{}, std::move(response), asio::use_future).get();
    return true;
  } catch (const boost::system::system_error&) { return false; }
}

ResponseWriter::ResponseWriter(std::shared_ptr<ResponseQueue> queue, ToolSessionStream& stream)
    : thread_([queue = std::move(queue), &stream] {
        asio::io_context context(1);
        asio::co_spawn(context, drain(queue, stream), asio::detached);
        context.run();
      }) {}

ResponseWriter::~ResponseWriter() = default;

}  // namespace corvane_client::grpc
