// Reading accessibility nodes and nesting them into a tree.

#include "cdp_client/accessibility.hpp"

#include "test_support.hpp"

#include <fmt/format.h>
#include <simdjson.h>

#include <algorithm>
#include <iterator>

namespace cdp_test {
namespace {

using cdp_client::AccessibilityNode;
using cdp_client::AXNode;
using cdp_client::accessibility::build_accessibility_tree;

// Reads `nodes` through get_full_ax_tree, as Chrome would have answered.
cdp_client::CdpResult<std::vector<AXNode>> read_nodes(json result) {
  // Declared first, so that it is destroyed last: the server and the connection both run on this
  // loop.
  Loop loop;
  ScriptedServer server(loop, answering([&](const json&) { return result; }));
  auto connection = loop.run(cdp_client::CdpConnection::connect(server.url()));
  auto nodes = loop.run(cdp_client::accessibility::get_full_ax_tree({"S", *connection}));
  // The connection is new on every call, so the request id is 1 each time. The session id "S"
  // given above has to show up in the frame.
  EXPECT_EQ(server.frames(1)[0],
            R"({"id":1,"method":"Accessibility.getFullAXTree","params":{},"sessionId":"S"})");
  return nodes;
}

// A failed read is recorded but does not stop the test; the caller then gets an empty list.
// Callers therefore have to check the size before they index into the result.
std::vector<AXNode> parse(const std::string& nodes_json) {
  auto nodes = read_nodes({{"nodes", json::parse(nodes_json)}});
  EXPECT_TRUE(nodes) << nodes.error();
  return nodes.value_or(std::vector<AXNode>{});
}

// "role:name" for each node, children in brackets.
std::string outline(const AccessibilityNode& node) {
  // Recurses once per level, so it suits small trees only. A node R with the children 2 and 3, all
  // of role "generic", gives "generic:R[generic:2,generic:3]".
  std::string text = node.role + ":" + node.name;
  if (node.children.empty()) return text;
  text += "[";
  for (std::size_t i = 0; i < node.children.size(); ++i) text += (i ? "," : "") + outline(node.children[i]);
  return text + "]";
}

TEST(AccessibilityTest, ReadsNodesWithTheirOptionalMembers) {
  auto nodes = parse(R"([
    {"nodeId":"1","ignored":false,"role":{"type":"role","value":"button"},
     "name":{"type":"computedString","value":"OK"},"description":{"type":"string","value":"d"},
     "value":{"type":"string","value":"v"},"backendDOMNodeId":42,"frameId":"F","extra":[1],
     "properties":[{"name":"focusable","value":{"type":"booleanOrUndefined","value":true}},
                   {"name":"url","value":{"type":"string","value":"https://x/"}},
                   {"name":"level","value":{"type":"integer","value":2}},
                   {"name":"none","value":{"type":"string"}}],
     "childIds":["2"]},
    {"nodeId":"2","ignored":true,"role":null,"backendDOMNodeId":null,"name":{"type":"x","value":null}}
  ])");
  // Fatal on purpose of the indexing below: with fewer than two nodes the next lines would read
  // past the end.
  ASSERT_EQ(nodes.size(), 2u);
  EXPECT_EQ(nodes[0].backend_dom_node_id, 42);
  EXPECT_EQ(nodes[0].frame_id, "F");
  EXPECT_EQ(nodes[0].properties.size(), 4u);
  // A null role reads as no role at all, whereas a name object whose value is null stays present
  // and only lacks its value. The two cases are kept apart here.
  EXPECT_FALSE(nodes[1].role);
  EXPECT_FALSE(nodes[1].name->value);
  EXPECT_TRUE(nodes[1].properties.empty());
  EXPECT_TRUE(nodes[1].child_ids.empty());

  auto tree = build_accessibility_tree(nodes);
  ASSERT_TRUE(tree);
  EXPECT_EQ(tree->role, "button");
  EXPECT_EQ(tree->name, "OK");
  EXPECT_EQ(tree->value, "v");
  EXPECT_EQ(tree->description, "d");
  EXPECT_EQ(tree->backend_dom_node_id, 42);
  // All four properties were read from the node, but only "url" reaches the tree; the boolean, the
  // integer and the property without a value are left out.
  EXPECT_EQ(tree->properties, (std::vector<std::pair<std::string, std::string>>{{"url", "https://x/"}}));
}

TEST(AccessibilityTest, UnreadableNodesFailWithTheReadersMessage) {
  struct Case {
    json result;
    std::string expected;  // empty: reads as no nodes
  };
  // A result without "nodes", with an empty list, or that is itself null counts as a page with no
  // nodes, not as an error. Once "nodes" holds something of the wrong shape the whole read fails,
  // and the message names the first thing that did not fit.
  const std::vector<Case> cases{
      {json::object(), ""},
      {{{"nodes", json::array()}}, ""},
      {nullptr, ""},
      {{{"nodes", {{{"nodeId", "1"}}}}},
       "Failed to parse CDP response: AX tree parse error: missing field `ignored`"},
      {{{"nodes", {{{"nodeId", "1"}, {"ignored", false}, {"properties", nullptr}}}}},
       "Failed to parse CDP response: AX tree parse error: invalid type: null, expected a sequence"},
      {{{"nodes", {{{"nodeId", "1"}, {"ignored", false}, {"childIds", nullptr}}}}},
       "Failed to parse CDP response: AX tree parse error: invalid type: null, expected a sequence"},
      {{{"nodes", {{{"nodeId", 1}, {"ignored", false}}}}},
       "Failed to parse CDP response: AX tree parse error: invalid type: integer `1`, expected a string"},
      {{{"nodes", {{{"nodeId", "1"}, {"ignored", false}, {"role", {{"value", "x"}}}}}}},
       "Failed to parse CDP response: AX tree parse error: missing field `type`"},
      {{{"nodes", "x"}},
       "Failed to parse CDP response: AX tree parse error: invalid type: string \"x\", expected a sequence"},
      {{{"nodes", {1}}},
       "Failed to parse CDP response: AX tree parse error: invalid type: integer `1`, expected struct "
       "AXNode"},
  };
  for (const auto& c : cases) {
    auto nodes = read_nodes(c.result);
    if (c.expected.empty()) {
      ASSERT_TRUE(nodes) << nodes.error();
      EXPECT_TRUE(nodes->empty());
      // With no nodes there is no root to start from, so the builder returns no tree instead of an
      // empty one.
      EXPECT_FALSE(build_accessibility_tree(*nodes));
    } else {
      ASSERT_FALSE(nodes) << c.result;
      EXPECT_EQ(nodes.error().text(), c.expected);
    }
  }
}

// Answers that are not JSON, each in a place the quick reader of the answer's text passes over
// without using it: the message does not parse, so the answer reads as no nodes, as any other
// answer without a result does.
TEST(AccessibilityTest, AnswersThatAreNotJsonReadAsNoNodesWhereverTheFaultStands) {
  // Puts extra_member into the only node, right after "ignored", so it has to bring its own
  // leading comma. The text in after follows the closing brace of the whole message. Doubled
  // braces in the format string stand for single ones.
  const auto answer = [](std::string_view extra_member, std::string_view after = "") {
    return fmt::format(
        R"({{"id":1,"result":{{"nodes":[{{"nodeId":"1","ignored":false{}}}]}},"sessionId":"S"}}{})",
        extra_member, after);
  };
  // Hands the text straight to the reader, without server or connection, so that the exact bytes,
  // broken JSON and NUL included, are what gets read.
  const auto read = [](const std::string& text) {
    return cdp_client::accessibility::read_ax_answer(std::make_shared<const simdjson::padded_string>(text));
  };
  // Texts with a NUL byte are built with an explicit length, since a plain literal would be cut
  // off at the NUL. The last entry is written out in full because its fault is in "id", a place
  // the helper does not let vary.
  const std::string unreadable[] = {
      answer("", "}"),
      answer(R"(,"x":tru)"),
      answer(R"(,"x":[1,,,})"),
      answer(R"(,"x":"a":"b"},"y":0)"),  // a string a colon follows, taken for a key
      answer(R"(,"x":{"a":1,})"),
      answer(R"(,"x":"\q")"),
      answer(R"(,"x":1e400)"),
      answer(R"(,"name":{"type":"t","sources":[{"a":nul}]})"),
      answer("", std::string("\0junk", 5)),
      answer(std::string(R"(,"role":{"type":"role","value":1)") + std::string("\0junk}", 6)),
      R"({"id":tru,"result":{"nodes":[{"nodeId":"1","ignored":false}]}})",
  };
  // Text that does not parse is a successful read of zero nodes. This differs from valid JSON of
  // the wrong shape, which the test above expects to fail with a message.
  for (const auto& text : unreadable) {
    const auto nodes = read(text);
    ASSERT_TRUE(nodes) << text << ": " << nodes.error();
    EXPECT_TRUE(nodes->empty()) << text;
  }
  // The same places holding JSON: passed over, whatever their values.
  const auto nodes =
      read(answer(R"(,"x":[true,null,{"a":[1.5e3,"\u0041"]}],"name":{"type":"t","sources":[]})"));
  ASSERT_TRUE(nodes) << nodes.error();
  ASSERT_EQ(nodes->size(), 1u);
  EXPECT_EQ(nodes->front().name->type, "t");
}

// The id is also used as the name, so the outline of a built tree shows which node ended up where.
AXNode node(std::string id, std::vector<std::string> children, bool ignored = false,
            std::string role = "generic") {
  AXNode n;
  n.node_id = id;
  n.ignored = ignored;
  n.role = cdp_client::AXValue{"role", json(role)};
  n.name = cdp_client::AXValue{"computedString", json(id)};
  n.child_ids = std::move(children);
  return n;
}

TEST(AccessibilityTest, BuildsTheTreeLettingIgnoredNodesGiveWayToTheirChildren) {
  struct Case {
    std::string what;
    std::vector<AXNode> nodes;
    std::string expected;
  };
  // The role is still present but holds a number instead of a string, which the tree shows as
  // "none".
  AXNode numeric_role = node("R", {});
  numeric_role.role->value = 5;
  AXNode no_name = node("R", {});
  no_name.name->value.reset();
  // The first node is the root, even when ignored. Lifting goes one level: R lists ignored 1,
  // whose child 2 takes its place and is kept although it is ignored too, giving R[2[3]]. A node
  // is built once, at its first place: in the cycle, B lists A, R and C, but A and R are already
  // built, so only C is added.
  const std::vector<Case> cases{
      {"ignored child lifts its children, unknown ids dropped",
       {node("R", {"1", "9"}), node("1", {"2", "3"}, true), node("2", {}), node("3", {})},
       "generic:R[generic:2,generic:3]"},
      {"ignored grandchild of an ignored child is kept",
       {node("R", {"1"}), node("1", {"2"}, true), node("2", {"3"}, true), node("3", {})},
       "generic:R[generic:2[generic:3]]"},
      {"ignored root is still built", {node("R", {"1"}, true), node("1", {})}, "generic:R[generic:1]"},
      {"later duplicate id wins in the table",
       {node("R", {"5"}), node("5", {}, false, "first"), node("5", {}, false, "second")},
       "generic:R[second:5]"},
      {"a shared child is built under its first parent only",
       {node("R", {"A", "B"}), node("A", {"C"}), node("B", {"C"}), node("C", {})},
       "generic:R[generic:A[generic:C],generic:B]"},
      {"an ignored child listed twice gives way once",
       {node("R", {"1", "1"}), node("1", {"2"}, true), node("2", {})},
       "generic:R[generic:2]"},
      {"a child listed twice is built once, in its first place",
       {node("R", {"A", "B", "A"}), node("A", {}), node("B", {})},
       "generic:R[generic:A,generic:B]"},
      {"numeric role reads as none", {numeric_role}, "none:R"},
      {"name without value is empty", {no_name}, "generic:"},
      {"a cycle stops at the node already on the path",
       {node("R", {"A"}), node("A", {"B"}), node("B", {"A", "R", "C"}), node("C", {})},
       "generic:R[generic:A[generic:B[generic:C]]]"},
      {"a node that lists itself", {node("R", {"R", "R"})}, "generic:R"},
  };
  for (const auto& c : cases) {
    auto tree = build_accessibility_tree(c.nodes);
    ASSERT_TRUE(tree) << c.what;
    EXPECT_EQ(outline(*tree), c.expected) << c.what;
  }
}

// Node lists whose "childIds" reach each node along exponentially many paths.
TEST(AccessibilityTest, BuildsEachNodeOnceWhenChildIdsFormADag) {
  // With every link doubled, the last level is reached along 2^30 paths, over a billion. A builder
  // that followed each path anew would not finish in any useful time, so finishing at all is part
  // of the check.
  constexpr int LEVELS = 30;
  auto id = [](std::string_view kind, int level) { return fmt::format("{}{}", kind, level); };
  struct Case {
    std::string what;
    std::function<std::vector<AXNode>(int level)> level_nodes;  // the nodes of one level
  };
  const std::vector<Case> cases{
      {"each node lists the next one twice",
       [&](int i) {
         return std::vector{node(id("n", i), {id("n", i + 1), id("n", i + 1)})};
       }},
      {"two nodes a level, each listing both of the next level",
       [&](int i) {
         const std::vector next{id("a", i + 1), id("b", i + 1)};
         // Level 0 has just one node, which serves as the root. A second one would be listed by
         // nobody, so it would be missing from the tree and break the comparison below.
         if (i == 0) return std::vector{node(id("a", i), next)};
         return std::vector{node(id("a", i), next), node(id("b", i), next)};
       }},
      {"each node lists an ignored node twice, which lists the next node twice",
       [&](int i) {
         return std::vector{node(id("n", i), {id("i", i), id("i", i)}),
                            node(id("i", i), {id("n", i + 1), id("n", i + 1)}, true)};
       }},
  };
  for (const auto& c : cases) {
    std::vector<AXNode> nodes;
    // The last level still names children of level 31, for which no node exists; they are dropped
    // as unknown ids.
    for (int i = 0; i <= LEVELS; ++i) std::ranges::move(c.level_nodes(i), std::back_inserter(nodes));
    std::vector<std::string> listed;  // every node that is not ignored, once
    for (const auto& n : nodes)
      if (!n.ignored) listed.push_back(n.name->value->get<std::string>());

    auto tree = build_accessibility_tree(nodes);
    ASSERT_TRUE(tree) << c.what;
    std::vector<std::string> built;
    // Walks the tree with its own stack of pointers into it, so the tree must stay unchanged until
    // the loop ends.
    std::vector<const AccessibilityNode*> todo{&*tree};
    while (!todo.empty()) {
      const auto* at = todo.back();
      todo.pop_back();
      built.push_back(at->name);
      for (const auto& child : at->children) todo.push_back(&child);
    }
    // The walk meets the nodes in another order than the list has them, so both are sorted. Equal
    // lists then prove that no node was lost and none was built twice.
    std::ranges::sort(listed);
    std::ranges::sort(built);
    EXPECT_EQ(built, listed) << c.what;
  }
}

TEST(AccessibilityTest, BuildsAVeryDeepTreeWithoutExhaustingTheStack) {
  // A single chain with one child per node. Code that recursed once per level would be likely to
  // overflow the stack, both while building and when the tree is destroyed at the end of the test.
  constexpr int DEPTH = 200000;
  std::vector<AXNode> nodes;
  for (int i = 0; i < DEPTH; ++i)
    nodes.push_back(node(std::to_string(i),
                         i + 1 < DEPTH ? std::vector{std::to_string(i + 1)} : std::vector<std::string>{}));
  auto tree = build_accessibility_tree(nodes);
  ASSERT_TRUE(tree);
  // Counts the root as level 1, so the total should equal DEPTH. The walk is a plain loop because
  // outline would recurse 200000 levels deep.
  int levels = 1;
  const AccessibilityNode* at = &*tree;
  while (!at->children.empty()) at = &at->children.front(), ++levels;
  EXPECT_EQ(levels, DEPTH);
  EXPECT_EQ(at->name, std::to_string(DEPTH - 1));
}

}  // namespace
}  // namespace cdp_test
