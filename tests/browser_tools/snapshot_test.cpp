// The snapshot outline and the uids given to the same tree.
#include <browser_tools/dispatcher/helpers.hpp>
#include <browser_tools/formatters/snapshot.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using browser_tools::formatters::snapshot::format_snapshot;
using cdp_client::AccessibilityNode;
namespace helpers = browser_tools::dispatcher::helpers;

AccessibilityNode node(std::string role, std::string name, std::vector<AccessibilityNode> children = {}) {
  AccessibilityNode n;
  n.role = std::move(role);
  n.name = std::move(name);
  n.children = std::move(children);
  return n;
}

AccessibilityNode with_details(AccessibilityNode n, std::string value, std::string description,
                               std::vector<std::pair<std::string, std::string>> properties) {
  n.value = std::move(value);
  n.description = std::move(description);
  n.properties = std::move(properties);
  return n;
}

struct FormatCase {
  std::string label;
  AccessibilityNode root;
  bool verbose;
  std::string text;
};

TEST(SnapshotFormatTest, OutlineLeavesOutUnnamedStructureUnlessVerbose) {
  const auto shop = node("RootWebArea", "Shop",
                         {node("generic", "", {with_details(node("button", "Buy"), "1", "", {})}),
                          node("link", "Home")});
  const auto detailed = with_details(node("textbox", "Email"), "", "Your address",
                                     {{"focusable", "true"}, {"invalid", ""}});
  const auto nested = node("none", "", {node("generic", "", {node("LineBreak", "", {node("link", "Deep")})}),
                                        node("InlineTextBox", "")});
  const FormatCase cases[] = {
      {"short form", shop, false,
       "- RootWebArea \"Shop\"\n  - button \"Buy\" value=\"1\"\n  - link \"Home\"\n"},
      {"verbose shows every node", shop, true,
       "- RootWebArea \"Shop\"\n  - generic\n    - button \"Buy\" value=\"1\"\n  - link \"Home\"\n"},
      {"description and properties only when verbose", detailed, false, "- textbox \"Email\"\n"},
      {"description and properties, an empty property value kept", detailed, true,
       "- textbox \"Email\" description=\"Your address\" focusable=true invalid=\n"},
      {"a named generic node is shown", node("generic", "Card"), false, "- generic \"Card\"\n"},
      {"roles compare case-sensitively", node("Generic", ""), false, "- Generic\n"},
      {"left-out nodes collapse through several levels", nested, false, "- link \"Deep\"\n"},
      {"a tree of left-out nodes gives the empty text", node("none", "", {node("generic", "")}),
       false, ""},
      {"quotes and line feeds are not escaped", node("button", "Say \"hi\"\nnow"), false,
       "- button \"Say \"hi\"\nnow\"\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_snapshot(c.root, c.verbose), c.text) << c.label;
}

TEST(SnapshotUidTest, UidsFollowPreOrderOverEveryNode) {
  auto root = node("RootWebArea", "", {node("generic", "", {node("button", "Buy")}), node("link", "Home")});
  root.backend_dom_node_id = 10;
  root.children[0].children[0].backend_dom_node_id = 12;
  helpers::UidMap uids;
  std::uint32_t counter = 0;
  helpers::assign_uids(root, uids, counter);

  EXPECT_EQ(counter, 4u);
  ASSERT_EQ(uids.size(), 4u);
  EXPECT_EQ(uids.at("e0").role, "RootWebArea");
  EXPECT_EQ(uids.at("e1").role, "generic");  // left out of the text, numbered all the same
  EXPECT_EQ(uids.at("e2").name, "Buy");
  EXPECT_EQ(uids.at("e2").backend_node_id, 12);
  EXPECT_EQ(uids.at("e2").uid, "e2");
  EXPECT_TRUE(uids.at("e2").children.empty());
  EXPECT_EQ(uids.at("e3").name, "Home");

  const auto tree = helpers::to_text_node(root, uids);
  EXPECT_EQ(tree.uid, "");
  EXPECT_EQ(tree.backend_node_id, 10);
  ASSERT_EQ(tree.children.size(), 2u);
  EXPECT_EQ(tree.children[0].children[0].name, "Buy");
  EXPECT_EQ(tree.children[0].children[0].uid, "");
}

}  // namespace
