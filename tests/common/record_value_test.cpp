// Records read from an in-memory JSON value: the same rules, messages without a position.
#include "common/record.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using common::record::defaulted;
using common::record::optional;
using common::record::required;
using nlohmann::json;

// Reads records from nlohmann::json values already in memory and checks the filled members or the
// error text. Traits specialisations describe the structs just as for text input, but there is no
// source to point into, so errors must carry no position. The success test inspects members one by
// one. The message test gathers its texts through failure, which also checks that the position is
// absent. Both start from the constant TARGET, and the message test copies it before making
// changes.
struct TargetInfo {
  std::string targetId;
  std::string type;
  std::string title;
  std::string url;
  bool attached = false;
  std::optional<std::string> browserContextId;
};

// value keeps whatever JSON it is given without converting it, so a test compares it with
// json("button") and not with a string.
struct AXValue {
  std::string type;
  std::optional<json> value;
};

struct AXNode {
  std::string nodeId;
  bool ignored = false;
  std::optional<AXValue> role;
  std::vector<std::string> childIds;
  std::optional<std::int64_t> backendDOMNodeId;
};

// b is declared before a on purpose of the order check in Messages: errors follow the key order of
// the JSON object, not the order of the members or the tuple.
struct Counts {
  bool b = false;
  std::string a;
  std::uint32_t small = 0;
  std::uint64_t count = 0;
  double number = 0;
};

}  // namespace

template <>
struct common::record::Traits<TargetInfo> {
  static constexpr std::string_view NAME = "TargetInfo";
  static auto fields() {
    // A member initialiser does not make a field optional: attached starts as false in the struct,
    // yet leaving it out is an error.
    return std::tuple{required("targetId", &TargetInfo::targetId),
                      required("type", &TargetInfo::type),
                      required("title", &TargetInfo::title),
                      required("url", &TargetInfo::url),
                      required("attached", &TargetInfo::attached),
                      optional("browserContextId", &TargetInfo::browserContextId)};
  }
};
template <>
struct common::record::Traits<AXValue> {
  static constexpr std::string_view NAME = "AXValue";
  static auto fields() {
    return std::tuple{required("type", &AXValue::type), optional("value", &AXValue::value)};
  }
};
template <>
struct common::record::Traits<AXNode> {
  static constexpr std::string_view NAME = "AXNode";
  static auto fields() {
    // role and backendDOMNodeId may be null or absent. childIds may be absent, which gives an
    // empty list, but a null there is refused.
    return std::tuple{required("nodeId", &AXNode::nodeId), required("ignored", &AXNode::ignored),
                      optional("role", &AXNode::role),
                      defaulted("childIds", &AXNode::childIds, std::vector<std::string>{}),
                      optional("backendDOMNodeId", &AXNode::backendDOMNodeId)};
  }
};
template <>
struct common::record::Traits<Counts> {
  static constexpr std::string_view NAME = "Counts";
  static auto fields() {
    // count is named usize in messages, while small, without a name, is reported as u32.
    return std::tuple{defaulted("b", &Counts::b, false), defaulted("a", &Counts::a, ""),
                      defaulted("small", &Counts::small, 0u), defaulted("count", &Counts::count, 0u, "usize"),
                      defaulted("number", &Counts::number, 0.0)};
  }
};

namespace {

// A successful read returns "(read)", which matches no expected message, so the comparison in the
// caller fails visibly.
template <class T>
std::string failure(const json& value) {
  auto result = common::record::read<T>(value);
  if (result) return "(read)";
  EXPECT_FALSE(result.error().position);
  return result.error().text();
}

// nlohmann::json turns a braced list into an object only when each element is a pair starting with
// a string. That makes this an object, while the inner {1, 2} is an array. It also covers a null
// optional and an unknown member, extra, which has to be ignored.
const json TARGET = {{"targetId", "T1"},     {"type", "page"},   {"title", "t"},
                     {"url", "about:blank"}, {"attached", true}, {"browserContextId", nullptr},
                     {"extra", {1, 2}}};

TEST(RecordFromValue, ReadsObjectsAndArrays) {
  auto target = common::record::read<TargetInfo>(TARGET);
  ASSERT_TRUE(target);
  EXPECT_EQ(target->targetId, "T1");
  EXPECT_TRUE(target->attached);
  EXPECT_FALSE(target->browserContextId);

  // The elements are not pairs, so this is an array of six, matched to the fields by position.
  auto positional = common::record::read<TargetInfo>(json{"T2", "page", "", "u", false, "ctx"});
  ASSERT_TRUE(positional);
  EXPECT_EQ(positional->browserContextId, "ctx");

  auto list = common::record::read<std::vector<TargetInfo>>(json{TARGET, TARGET});
  ASSERT_TRUE(list);
  EXPECT_EQ(list->size(), 2u);

  auto node = common::record::read<AXNode>(json{{"nodeId", "1"},
                                                {"ignored", false},
                                                {"role", {{"type", "role"}, {"value", "button"}}},
                                                {"childIds", {"2", "3"}},
                                                {"backendDOMNodeId", 42}});
  ASSERT_TRUE(node);
  EXPECT_EQ(node->role->value, json("button"));
  EXPECT_EQ(node->childIds, (std::vector<std::string>{"2", "3"}));
  EXPECT_EQ(node->backendDOMNodeId, 42);

  // A null role and the two absent members must still give a readable node.
  auto bare = common::record::read<AXNode>(json{{"nodeId", "1"}, {"ignored", true}, {"role", nullptr}});
  ASSERT_TRUE(bare);
  EXPECT_FALSE(bare->role);
  EXPECT_TRUE(bare->childIds.empty());

  // nlohmann::json stores 7 as signed and 9u as unsigned; both fit unsigned members, and the
  // integer 3 is accepted for a double.
  auto numbers = common::record::read<Counts>(json{{"small", 7}, {"count", 9u}, {"number", 3}});
  ASSERT_TRUE(numbers);
  EXPECT_EQ(numbers->small, 7u);
  EXPECT_EQ(numbers->count, 9u);
  EXPECT_EQ(numbers->number, 3.0);
}

TEST(RecordFromValue, Messages) {
  // TARGET is const and shared by both tests, so changes are made on copies.
  json no_attached = TARGET;
  no_attached.erase("attached");
  json wrong_id = TARGET;
  wrong_id["targetId"] = 5;
  // The failure calls run while this list is being built, so a position check that fails is
  // reported before any text is compared. An array that is too long gets a length message here,
  // where text input reports trailing characters. An error inside role names only the inner field,
  // `type`, with no path to it.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {failure<TargetInfo>(no_attached), "missing field `attached`"},
      {failure<TargetInfo>(wrong_id), "invalid type: integer `5`, expected a string"},
      {failure<TargetInfo>(json(5)), "invalid type: integer `5`, expected struct TargetInfo"},
      {failure<TargetInfo>(json("x")), R"(invalid type: string "x", expected struct TargetInfo)"},
      {failure<TargetInfo>(json()), "invalid type: null, expected struct TargetInfo"},
      {failure<TargetInfo>(json{"T", "page"}),
       "invalid length 2, expected struct TargetInfo with 6 elements"},
      {failure<TargetInfo>(json{"T", "page", "", "u", false, nullptr, 7}),
       "invalid length 7, expected fewer elements in array"},
      {failure<std::vector<TargetInfo>>(json::object()), "invalid type: map, expected a sequence"},
      {failure<AXNode>(json{{"nodeId", "1"}, {"ignored", false}, {"childIds", nullptr}}),
       "invalid type: null, expected a sequence"},
      {failure<AXNode>(json{{"nodeId", "1"}}), "missing field `ignored`"},
      {failure<AXNode>(json{{"nodeId", "1"}, {"ignored", false}, {"role", {{"value", 1}}}}),
       "missing field `type`"},
      {failure<AXNode>(json{{"nodeId", "1"}, {"ignored", false}, {"backendDOMNodeId", 1.5}}),
       "invalid type: floating point `1.5`, expected i64"},
      // Members are visited in key order: "a" fails before "b".
      {failure<Counts>(json{{"b", 1}, {"a", 2}}), "invalid type: integer `2`, expected a string"},
      {failure<Counts>(json{{"small", -1}}), "invalid value: integer `-1`, expected u32"},
      {failure<Counts>(json{{"small", 4294967296u}}), "invalid value: integer `4294967296`, expected u32"},
      {failure<Counts>(json{{"count", 2.0}}), "invalid type: floating point `2.0`, expected usize"},
      {failure<Counts>(json{{"count", "3"}}), R"(invalid type: string "3", expected usize)"},
      {failure<Counts>(json{{"number", true}}), "invalid type: boolean `true`, expected f64"},
      {failure<Counts>(json{{"b", json::array()}}), "invalid type: sequence, expected a boolean"},
      {failure<Counts>(json{{"a", json::object()}}), "invalid type: map, expected a string"},
  };
  for (const auto& [actual, expected] : cases) EXPECT_EQ(actual, expected);
}

}  // namespace
