/*
 * Feeds hand-written protobuf wire bytes to the two decoders and checks either the decoded fields
 * or the exact error text. A field starts with a key, its number times eight plus the wire type,
 * so 0x0a is field 1 and 0x12 is field 2, both length-delimited. The tool request tests cover
 * accepted bytes, rejected bytes and the depth of unknown groups; the register response then gets
 * one good and one bad message.
 */
#include "grpc/request_decoder.hpp"

#include <gtest/gtest.h>

using corvane_client::grpc::decode_register_response;
using corvane_client::grpc::decode_tool_request;

TEST(DecodeToolRequest, ReadsFieldsInAnyOrderTheLastOccurrenceWinningAndSkipsUnknownOnes) {
  struct Case {
    std::string bytes;
    std::string request_id, tool_name, parameters_json;
  };
  using namespace std::string_literals;
  // Some literals are split because a hex escape takes in every hex digit after it: "\x01a" would
  // be one escape, not a byte and a letter. In the second row 0x1a is 3 * 8 + 2, so field 3 comes
  // first, with a length of 2.
  const Case cases[] = {
      {"\x12\x04glob"s, "", "glob", ""},                  // only field 2
      {"\x1a\x02{}\x0a\x01r\x12\x01t"s, "r", "t", "{}"},  // reversed order
      {"\x0a\x01"
       "a\x0a\x01"
       "b"s,
       "b", "", ""},  // repeated field
      {"\x0a\x01r\x20\x96\x01\x29\x01\x02\x03\x04\x05\x06\x07\x08"s, "r", "",
       ""},                                                        // varint and fixed64 field 4/5
      {"\x0a\x01r\x32\x03xyz\x3d\x01\x02\x03\x04"s, "r", "", ""},  // length-delimited and fixed32
      {"\x0a\x01r\x43\x48\x01\x44"s, "r", "", ""},                 // a group with a varint inside
      {""s, "", "", ""},
  };
  for (const auto& c : cases) {
    auto request = decode_tool_request(c.bytes);
    ASSERT_TRUE(request) << request.error();
    EXPECT_EQ(request->request_id(), c.request_id);
    EXPECT_EQ(request->tool_name(), c.tool_name);
    EXPECT_EQ(request->parameters_json(), c.parameters_json);
  }
}

TEST(DecodeToolRequest, NamesTheMessageAndFieldThatDoNotDecode) {
  struct Case {
    std::string bytes;
    std::string error;
  };
  using namespace std::string_literals;
  const std::string prefix = "failed to decode Protobuf message: ";
  // Errors inside a known field name it; a bad key or an unknown field gives only the bare reason,
  // as in the last row, where field 6 claims nine bytes and has three. The oversized key is five
  // empty 7-bit groups and then a 1, which is 2^35 = 34359738368. The s suffix keeps the zero byte
  // in "\x02\x00".
  const Case cases[] = {
      {"\x0a\x02\xff\xfe"s, "ToolRequest.request_id: invalid string value: data is not UTF-8 encoded"},
      {"\x1a\x01\x80"s, "ToolRequest.parameters_json: invalid string value: data is not UTF-8 encoded"},
      {"\x10\x01"s, "ToolRequest.tool_name: invalid wire type: Varint (expected LengthDelimited)"},
      {"\x0a\x05"
       "ab"s,
       "ToolRequest.request_id: buffer underflow"},
      {"\x26"s, "invalid wire type value: 6"},
      {"\x27"s, "invalid wire type value: 7"},
      {"\x02\x00"s, "invalid tag value: 0"},
      {"\x80\x80\x80\x80\x80\x01"s, "invalid key value: 34359738368"},
      {"\x24"s, "unexpected end group tag"},
      {"\x0c"s, "ToolRequest.request_id: invalid wire type: EndGroup (expected LengthDelimited)"},
      {"\x80"s, "invalid varint"},
      {"\x32\x09xyz"s, "buffer underflow"},
  };
  for (const auto& c : cases) {
    auto request = decode_tool_request(c.bytes);
    ASSERT_FALSE(request) << c.error;
    EXPECT_EQ(request.error(), prefix + c.error);
  }
}

TEST(DecodeToolRequest, UnknownGroupsNestUpToOneHundredDeep) {
  // The keys are 4 * 8 + 3 = 0x23 to open and 4 * 8 + 4 = 0x24 to close.
  const auto nested = [](int depth, std::string_view innermost = "") {
    return std::string(depth, '\x23') + std::string(innermost) +
           std::string(depth, '\x24');  // field 4 groups
  };
  struct Case {
    std::string bytes;
    bool decodes;
  };
  // A field inside a group counts as a level of its own: 99 groups and a varint make 100 and
  // decode, 100 groups and a varint make 101 and fail. The last row never closes its groups, so
  // the depth limit has to be met before the end of the input.
  const Case cases[] = {
      {nested(50), true},
      {nested(100), true},
      {nested(101), false},
      {nested(99, "\x28\x01"), true},    // a varint inside the 99th group
      {nested(100, "\x28\x01"), false},  // one level too deep
      {std::string(100000, '\x23'), false},
  };
  for (const auto& c : cases) {
    const auto request = decode_tool_request(c.bytes);
    EXPECT_EQ(request.has_value(), c.decodes) << c.bytes.size();
    // error() may be read only when there is no value; a wrong success has already been reported
    // above.
    if (!c.decodes && !request) {
      EXPECT_EQ(request.error(), "failed to decode Protobuf message: recursion limit reached");
    }
  }
}

TEST(DecodeRegisterResponse, ReadsPinAndClientIdAndNamesTheFieldThatDoesNotDecode) {
  using namespace std::string_literals;
  // client_id comes before pin, and the trailing 0x18 is an unknown varint field 3 that must be
  // skipped.
  const auto response = decode_register_response(
      "\x12\x02id\x0a\x03"
      "123\x18\x01"s);
  ASSERT_TRUE(response) << response.error();
  EXPECT_EQ(response->pin(), "123");
  EXPECT_EQ(response->client_id(), "id");

  // The pin is valid here, so the error has to name the second field.
  const auto broken = decode_register_response(
      "\x0a\x01"
      "1\x12\x01\xff"s);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error(),
            "failed to decode Protobuf message: RegisterResponse.client_id: invalid string value: data is "
            "not UTF-8 "
            "encoded");
}
