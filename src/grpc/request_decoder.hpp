#pragma once
#include "grpc/proto.hpp"

#include <expected>
#include <string>
#include <string_view>

namespace corvane_client::grpc {

// Decodes one ToolRequest. A message that does not decode gives a text naming the message type
// and the field, e.g. "failed to decode Protobuf message: ToolRequest.request_id: invalid string
// value: data is not UTF-8 encoded".
std::expected<proto::ToolRequest, std::string> decode_tool_request(std::string_view bytes);

}  // namespace corvane_client::grpc
