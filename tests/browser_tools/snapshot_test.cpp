// The snapshot outline and the uids given to the same tree.
#include <browser_tools/dispatcher/helpers.hpp>
#include <browser_tools/formatters/snapshot.hpp>

#include <cdp_client/accessibility.hpp>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using browser_tools::formatters::snapshot::format_snapshot;
using cdp_client::AccessibilityNode;
namespace helpers = browser_tools::dispatcher::helpers;

// Checks the two things done with an accessibility tree: format_snapshot writes it as an indented
// outline, and assign_uids numbers its nodes for later lookup. Small trees are put together by
// hand from node() and with_details(), long chains by chain(). The outline may leave nodes out
// while the numbering counts them all, so the tests look at both. The last test builds a very deep
// tree from raw DevTools nodes and runs it through every step on a small stack.
AccessibilityNode node(std::string role, std::string name, std::vector<AccessibilityNode> children = {}) {
  AccessibilityNode n;
  n.role = std::move(role);
  n.name = std::move(name);
  n.children = std::move(children);
  return n;
}

// Takes the node by value and returns it, so it can wrap a node() call in the middle of a tree.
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
  // The unnamed generic node separates the two forms. Left out, it takes no indentation, so the
  // button moves up to two spaces; shown, it puts the button at four.
  const auto shop =
      node("RootWebArea", "Shop",
           {node("generic", "", {with_details(node("button", "Buy"), "1", "", {})}), node("link", "Home")});
  const auto detailed =
      with_details(node("textbox", "Email"), "", "Your address", {{"focusable", "true"}, {"invalid", ""}});
  // Four unnamed nodes of different structural roles around one named link, which must end up at
  // the outermost level with no indentation left over.
  const auto nested =
      node("none", "",
           {node("generic", "", {node("LineBreak", "", {node("link", "Deep")})}), node("InlineTextBox", "")});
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
      {"a tree of left-out nodes gives the empty text", node("none", "", {node("generic", "")}), false, ""},
      {"quotes and line feeds are not escaped", node("button", "Say \"hi\"\nnow"), false,
       "- button \"Say \"hi\"\nnow\"\n"},
  };
  // format_snapshot returns an optional, and an empty one never equals a string, so a missing text
  // fails even the row that expects "".
  for (const auto& c : cases) EXPECT_EQ(format_snapshot(c.root, c.verbose), c.text) << c.label;
}

TEST(SnapshotUidTest, UidsFollowPreOrderOverEveryNode) {
  // Parents come before children and siblings go left to right: root e0, generic e1, button e2,
  // link e3. The counter then stands at 4, the next free number.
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

  // The uids stay empty in the converted tree although the map is passed in; the numbers live in
  // the map's entries. Backend ids are carried over.
  const auto tree = helpers::to_text_node(root, uids);
  EXPECT_EQ(tree.uid, "");
  EXPECT_EQ(tree.backend_node_id, 10);
  ASSERT_EQ(tree.children.size(), 2u);
  EXPECT_EQ(tree.children[0].children[0].name, "Buy");
  EXPECT_EQ(tree.children[0].children[0].uid, "");
}

// A chain of `depth` nodes made by `make`, each the only child of the one above it.
AccessibilityNode chain(std::size_t depth, const std::function<AccessibilityNode(std::size_t level)>& make) {
  // Built from the deepest node upwards, moving each finished part under its new parent, so no
  // subtree is copied and nothing recurses. The depth must be at least 1, or depth - 1 wraps
  // around.
  AccessibilityNode below = make(depth - 1);
  // With a depth of 3, make(2) has already run and the loop makes levels 1 and 0.
  for (std::size_t level = depth - 1; level-- > 0;) {
    AccessibilityNode above = make(level);
    above.children.push_back(std::move(below));
    below = std::move(above);
  }
  return below;
}

TEST(SnapshotFormatTest, IndentationStopsGrowingPastAThousandLevels) {
  const auto root = chain(1003, [](std::size_t level) { return node("group", std::to_string(level)); });
  const std::string text = format_snapshot(root, false).value();
  // Two spaces per level up to level 1000, which gives 2000; levels 1001 and 1002 keep that width.
  const std::pair<int, std::size_t> indents[] = {{999, 1998}, {1000, 2000}, {1001, 2000}, {1002, 2000}};
  for (const auto& [level, indent] : indents) {
    // The line feed in front pins the indentation, since a deeper line would otherwise contain the
    // shorter one.
    const std::string line = fmt::format("\n{}- group \"{}\"\n", std::string(indent, ' '), level);
    EXPECT_NE(text.find(line), std::string::npos) << level;
  }
}

TEST(SnapshotFormatTest, NothingWhenTheTextWouldBeLongerThanItsLimit) {
  const auto shop = node("RootWebArea", "Shop", {node("generic", "", {node("link", "Home")})});
  const std::string text = "- RootWebArea \"Shop\"\n  - link \"Home\"\n";
  // The limit is inclusive. The text is 37 bytes long, 21 for the first line and 16 for the
  // second, so 37 passes and 36 gives nothing.
  EXPECT_EQ(format_snapshot(shop, false, text.size()), text);
  EXPECT_EQ(format_snapshot(shop, false, text.size() - 1), std::nullopt);
  EXPECT_EQ(format_snapshot(shop, true, text.size()), std::nullopt);  // the generic node's line too
  // An empty outline fits a limit of zero, so the result is an empty text and not a missing one.
  EXPECT_EQ(format_snapshot(node("none", ""), false, 0), "");
}

// Runs `work` on a thread with a 256 KiB stack, where a walk that recursed once per level would
// overflow within a few thousand levels.
void on_small_stack(std::function<void()> work) {
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, 256 << 10), 0);
  pthread_t thread;
  auto body = [](void* w) -> void* {
    (*static_cast<std::function<void()>*>(w))();
    return nullptr;
  };
  // The thread gets a pointer to this function's own parameter, which stays valid because the join
  // below waits for the thread to end.
  ASSERT_EQ(pthread_create(&thread, &attributes, body, &work), 0);
  pthread_attr_destroy(&attributes);
  pthread_join(thread, nullptr);
}

// What take_snapshot does with a tree, on a chain as deep as a crafted DevTools answer may be.
TEST(SnapshotUidTest, AVeryDeepTreeIsBuiltFormattedNumberedAndDestroyedOnASmallStack) {
  on_small_stack([] {
    constexpr std::size_t DEPTH = 200000;
    std::vector<cdp_client::AXNode> nodes(DEPTH);
    // Each node names the next one as its only child, and the last has none, giving a single chain
    // of 200000 levels.
    for (std::size_t i = 0; i < DEPTH; ++i) {
      nodes[i].node_id = std::to_string(i);
      if (i + 1 < DEPTH) nodes[i].child_ids = {std::to_string(i + 1)};
    }
    nodes.back().role = cdp_client::AXValue{"role", nlohmann::json("link")};
    nodes.back().name = cdp_client::AXValue{"computedString", nlohmann::json("Deep")};
    auto tree = cdp_client::accessibility::build_accessibility_tree(nodes);
    ASSERT_TRUE(tree);

    // Every level above the link is an unnamed node without a role, left out of the short form.
    EXPECT_EQ(format_snapshot(*tree, false), "- link \"Deep\"\n");
    helpers::UidMap uids;
    std::uint32_t counter = 0;
    helpers::assign_uids(*tree, uids, counter);
    // All levels are numbered although the outline shows just one, so the link at the bottom is
    // e199999.
    EXPECT_EQ(counter, DEPTH);
    EXPECT_EQ(uids.at(fmt::format("e{}", DEPTH - 1)).name, "Deep");
    auto stored = helpers::to_text_node(*tree, uids);
    std::size_t levels = 1;
    // Counts with a loop, as a recursive count would itself overflow this stack. It starts at 1
    // for the root.
    for (const auto* at = &stored; !at->children.empty(); at = &at->children.front()) ++levels;
    EXPECT_EQ(levels, DEPTH);
  });  // both trees are destroyed on the small stack too
}

}  // namespace
