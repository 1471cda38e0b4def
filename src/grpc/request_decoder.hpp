#pragma once
#include "grpc/proto.hpp"

#include <expected>
#include <string>
#include <string_view>

namespace corvane_client::grpc {

// Decode the messages the server sends. One that does not decode gives a text naming the message
// type and the field, e.g. "failed to decode Protobuf message: ToolRequest.request_id: invalid
// string value: data is not UTF-8 encoded".
std::expected<proto::ToolRequest, std::string> decode_tool_request(std::string_view bytes);
std::expected<proto::RegisterResponse, std::string> decode_register_response(std::string_view bytes);

}  // namespace corvane_client::grpc
