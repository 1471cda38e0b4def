#include "grpc/request_decoder.hpp"

#include <gtest/gtest.h>

using corvane_client::grpc::decode_tool_request;

TEST(DecodeToolRequest, ReadsFieldsInAnyOrderTheLastOccurrenceWinningAndSkipsUnknownOnes) {
  struct Case {
    std::string bytes;
    std::string request_id, tool_name, parameters_json;
  };
  using namespace std::string_literals;
  const Case cases[] = {
      {"\x12\x04glob"s, "", "glob", ""},                                      // only field 2
      {"\x1a\x02{}\x0a\x01r\x12\x01t"s, "r", "t", "{}"},                      // reversed order
      {"\x0a\x01""a\x0a\x01""b"s, "b", "", ""},                                // repeated field
      {"\x0a\x01r\x20\x96\x01\x29\x01\x02\x03\x04\x05\x06\x07\x08"s, "r", "", ""},  // varint and fixed64 field 4/5
      {"\x0a\x01r\x32\x03xyz\x3d\x01\x02\x03\x04"s, "r", "", ""},               // length-delimited and fixed32
      {"\x0a\x01r\x43\x48\x01\x44"s, "r", "", ""},                             // a group with a varint inside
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
  const Case cases[] = {
      {"\x0a\x02\xff\xfe"s, "ToolRequest.request_id: invalid string value: data is not UTF-8 encoded"},
      {"\x1a\x01\x80"s, "ToolRequest.parameters_json: invalid string value: data is not UTF-8 encoded"},
      {"\x10\x01"s, "ToolRequest.tool_name: invalid wire type: Varint (expected LengthDelimited)"},
      {"\x0a\x05""ab"s, "ToolRequest.request_id: buffer underflow"},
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

TEST(DecodeToolRequest, RefusesGroupsNestedBeyondTheLimitWithoutCrashing) {
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += '\x23';  // field 4, start group
  auto request = decode_tool_request(deep);
  ASSERT_FALSE(request);
  EXPECT_EQ(request.error(), "failed to decode Protobuf message: recursion limit reached");
  std::string fine;
  for (int i = 0; i < 50; ++i) fine += '\x23';
  for (int i = 0; i < 50; ++i) fine += '\x24';
  EXPECT_TRUE(decode_tool_request(fine));
}
