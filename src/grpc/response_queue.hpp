#pragma once
// The session's bounded FIFO of outgoing responses and the writer that drains it onto the stream.

#include "grpc/proto.hpp"
#include "grpc/raw_bridge_stub.hpp"

#include <boost/asio/experimental/concurrent_channel.hpp>

#include <cstddef>
#include <memory>
#include <thread>

namespace corvane_client::grpc {

inline constexpr std::size_t RESPONSE_QUEUE_CAPACITY = 32;

using ResponseQueue =
    boost::asio::experimental::concurrent_channel<void(boost::system::error_code, proto::ToolResponse)>;

// Waits (blocking the calling thread) for room; false when the queue is closed.
bool send_blocking(ResponseQueue& queue, proto::ToolResponse response);

// The stream's only writer: a thread that takes responses in queue order and writes them.
// Close the queue before destroying it; the destructor waits for the thread.
class ResponseWriter {
 public:
  ResponseWriter(std::shared_ptr<ResponseQueue> queue, ToolSessionStream& stream);
  ~ResponseWriter();
  ResponseWriter(const ResponseWriter&) = delete;
  ResponseWriter& operator=(const ResponseWriter&) = delete;

 private:
  std::jthread thread_;
};

}  // namespace corvane_client::grpc
