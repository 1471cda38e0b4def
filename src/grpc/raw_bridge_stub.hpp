#pragma once
// The ClientBridge calls with the server's messages left as the bytes received.

#include "grpc/proto.hpp"

#include <grpcpp/channel.h>
#include <grpcpp/client_context.h>
#include <grpcpp/support/byte_buffer.h>
#include <grpcpp/support/status.h>
#include <grpcpp/support/sync_stream.h>

#include <memory>
#include <utility>

namespace corvane_client::grpc {

// Requests arrive as raw bytes: the session decodes them itself, so an undecodable one ends the
// call at once instead of leaving it open with nothing to read.
using ToolSessionStream = ::grpc::ClientReaderWriter<proto::ToolResponse, ::grpc::ByteBuffer>;

// The generated stub's two calls, blocking, but answering with bytes: the session's own decoder
// then names the field a broken message fails on. gRPC's public generic stub offers only
// asynchronous and callback calls, which the session thread's blocking design does not use, so
// this stub makes the blocking calls the generated one makes, from gRPC's internal namespace;
// a gRPC upgrade that moves them touches this file alone.
class RawBridgeStub {
 public:
  explicit RawBridgeStub(std::shared_ptr<::grpc::Channel> channel) : channel_(std::move(channel)) {}

  // Register; the answer's bytes into `answer`.
  ::grpc::Status call_register(::grpc::ClientContext& context, const proto::RegisterRequest& request,
                               ::grpc::ByteBuffer& answer);
  // Opens the ToolSession stream on `context`, which must outlive it.
  std::unique_ptr<ToolSessionStream> open_tool_session(::grpc::ClientContext& context);

 private:
  std::shared_ptr<::grpc::Channel> channel_;
};

}  // namespace corvane_client::grpc
