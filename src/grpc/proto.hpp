#pragma once
// The protocol's generated messages and client stub, under the client's own module path.

#include "corvane.grpc.pb.h"
#include "corvane.pb.h"

namespace corvane_client::grpc::proto {

using ::corvane::ClientBridge;
using ::corvane::RegisterRequest;
using ::corvane::RegisterResponse;
using ::corvane::ToolRequest;
using ::corvane::ToolResponse;

}  // namespace corvane_client::grpc::proto
