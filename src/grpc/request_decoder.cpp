#include "grpc/request_decoder.hpp"

#include "common/utf8.hpp"

#include <fmt/format.h>
#include <google/protobuf/descriptor.h>

#include <array>
#include <cstdint>
#include <optional>

namespace corvane_client::grpc {
namespace {

enum WireType : std::uint32_t {
  varint = 0,
  fixed64 = 1,
  length_delimited = 2,
  start_group = 3,
  end_group = 4,
  fixed32 = 5
};
constexpr std::array<std::string_view, 6> WIRE_TYPE_NAMES = {"Varint",     "SixtyFourBit", "LengthDelimited",
                                                             "StartGroup", "EndGroup",     "ThirtyTwoBit"};
// Unknown groups may nest this deep; a field inside the innermost one is refused.
constexpr int MAX_NESTING = 100;

// Walks the wire format once, checking what the generated parser would only report as
// "failed": which field broke and how. Every field of the protocol's incoming messages is a string.
class WireCheck {
 public:
  WireCheck(std::string_view bytes, const google::protobuf::Descriptor& message)
      : rest_(bytes), message_(message) {}

  std::optional<std::string> run() {
    while (!rest_.empty()) {
      if (auto error = field(0)) return error;
    }
    return std::nullopt;
  }

 private:
  std::optional<std::uint64_t> read_varint() {
    std::uint64_t value = 0;
    for (int shift = 0; shift < 70 && !rest_.empty(); shift += 7) {
      const auto byte = static_cast<std::uint8_t>(rest_.front());
      rest_.remove_prefix(1);
      if (shift == 63 && byte > 1) return std::nullopt;
      value |= std::uint64_t(byte & 0x7f) << shift;
      if (!(byte & 0x80)) return value;
    }
    return std::nullopt;
  }

  // One field at nesting `depth`; a group is skipped up to its end marker, which it reports
  // through `ended_group`.
  std::optional<std::string> field(int depth, std::uint32_t* ended_group = nullptr) {
    const bool at_end = rest_.empty();
    const auto key = read_varint();
    if (!key) return std::string(at_end ? "buffer underflow" : "invalid varint");
    if (*key > 0xffffffffu) return fmt::format("invalid key value: {}", *key);
    const auto wire_type = static_cast<std::uint32_t>(*key & 7);
    const auto tag = static_cast<std::uint32_t>(*key >> 3);
    if (wire_type > fixed32) return fmt::format("invalid wire type value: {}", wire_type);
    if (tag == 0) return std::string("invalid tag value: 0");
    if (depth == 0)
      if (const auto* known = message_.FindFieldByNumber(static_cast<int>(tag)))
        return string_field(*known, wire_type);
    if (wire_type == end_group) {
      if (!ended_group) return std::string("unexpected end group tag");
      *ended_group = tag;
      return std::nullopt;
    }
    if (depth >= MAX_NESTING) return std::string("recursion limit reached");
    switch (wire_type) {
      case varint:
        if (!read_varint()) return std::string("invalid varint");
        return std::nullopt;
      case fixed64: return skip(8);
      case fixed32: return skip(4);
      case length_delimited: {
        const auto length = read_varint();
        if (!length) return std::string("invalid varint");
        return skip(*length);
      }
      default: {  // start_group
        std::uint32_t closed = 0;
        while (closed == 0) {
          if (rest_.empty()) return std::string("buffer underflow");
          if (auto error = field(depth + 1, &closed)) return error;
        }
        if (closed != tag) return std::string("unexpected end group tag");
        return std::nullopt;
      }
    }
  }

  std::optional<std::string> string_field(const google::protobuf::FieldDescriptor& known,
                                          std::uint32_t wire_type) {
    const auto& message = message_.name();
    const auto& name = known.name();
    if (wire_type != length_delimited)
      return fmt::format("{}.{}: invalid wire type: {} (expected LengthDelimited)", message, name,
                         WIRE_TYPE_NAMES[wire_type]);
    const auto length = read_varint();
    if (!length) return fmt::format("{}.{}: invalid varint", message, name);
    if (*length > rest_.size()) return fmt::format("{}.{}: buffer underflow", message, name);
    if (!common::utf8::is_valid(rest_.substr(0, *length)))
      return fmt::format("{}.{}: invalid string value: data is not UTF-8 encoded", message, name);
    rest_.remove_prefix(*length);
    return std::nullopt;
  }

  std::optional<std::string> skip(std::uint64_t length) {
    if (length > rest_.size()) return std::string("buffer underflow");
    rest_.remove_prefix(length);
    return std::nullopt;
  }

  std::string_view rest_;
  const google::protobuf::Descriptor& message_;
};

template <class Message>
std::expected<Message, std::string> decode(std::string_view bytes) {
  auto failed = [](std::string_view why) {
    return std::unexpected(fmt::format("failed to decode Protobuf message: {}", why));
  };
  if (auto error = WireCheck(bytes, *Message::descriptor()).run()) return failed(*error);
  Message message;
  if (!message.ParseFromArray(bytes.data(), static_cast<int>(bytes.size())))
    return failed(Message::descriptor()->name());
  return message;
}

}  // namespace

std::expected<proto::ToolRequest, std::string> decode_tool_request(std::string_view bytes) {
  return decode<proto::ToolRequest>(bytes);
}

std::expected<proto::RegisterResponse, std::string> decode_register_response(std::string_view bytes) {
  return decode<proto::RegisterResponse>(bytes);
}

}  // namespace corvane_client::grpc
