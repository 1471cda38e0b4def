#include "grpc/response_queue.hpp"

#include <boost/asio/use_future.hpp>

namespace corvane_client::grpc {

bool send_blocking(ResponseQueue& queue, proto::ToolResponse response) {
  try {
    queue.async_send(boost::system::error_code{}, std::move(response), boost::asio::use_future).get();
    return true;
  } catch (const boost::system::system_error&) {
    return false;
  }
}

ResponseWriter::ResponseWriter(std::shared_ptr<ResponseQueue> queue, ToolSessionStream& stream)
    : thread_([queue = std::move(queue), &stream] {
        try {
          while (true) {
            auto response = queue->async_receive(boost::asio::use_future).get();
            if (!stream.Write(response)) break;
          }
        } catch (const boost::system::system_error&) {
          return;  // closed by the session: it is over
        }
        // The stream is broken: later responses cannot reach the server, so senders must not wait.
        queue->close();
      }) {}

ResponseWriter::~ResponseWriter() = default;

}  // namespace corvane_client::grpc
