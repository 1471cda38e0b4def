#include "grpc/raw_bridge_stub.hpp"

#include <grpcpp/impl/client_unary_call.h>
#include <grpcpp/impl/rpc_method.h>

namespace corvane_client::grpc {

::grpc::Status RawBridgeStub::call_register(::grpc::ClientContext& context,
                                            const proto::RegisterRequest& request,
                                            ::grpc::ByteBuffer& answer) {
  static const ::grpc::internal::RpcMethod method("/corvane.ClientBridge/Register",
                                                  ::grpc::internal::RpcMethod::NORMAL_RPC);
  return ::grpc::internal::BlockingUnaryCall<proto::RegisterRequest, ::grpc::ByteBuffer>(
      channel_.get(), method, &context, request, &answer);
}

std::unique_ptr<ToolSessionStream> RawBridgeStub::open_tool_session(::grpc::ClientContext& context) {
  static const ::grpc::internal::RpcMethod method("/corvane.ClientBridge/ToolSession",
                                                  ::grpc::internal::RpcMethod::BIDI_STREAMING);
  return std::unique_ptr<ToolSessionStream>(
      ::grpc::internal::ClientReaderWriterFactory<proto::ToolResponse, ::grpc::ByteBuffer>::Create(
          channel_.get(), method, &context));
}

}  // namespace corvane_client::grpc
