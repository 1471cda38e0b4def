// Page registration, selection and uid resolution on a context without a browser.
#include <browser_tools/context.hpp>
#include <browser_tools/dispatcher/helpers.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace {

using browser_tools::BrowserContext;
using browser_tools::TextSnapshot;
using browser_tools::TextSnapshotNode;
namespace helpers = browser_tools::dispatcher::helpers;

// Covers the page bookkeeping of BrowserContext and the uid lookup built on it, with no browser
// behind them. The pages made here have a session with a null connection, so they suit only calls
// that send no command. register_page hands out the ids, and the selection names a target rather
// than an id. resolve_uid goes from the selected page to that page's snapshot and from there to
// the node.
cdp_client::CdpPage page(std::string target_id) {
  // Braced initializers are evaluated left to right, so the session id is built from target_id
  // before the string is moved away. As arguments of an ordinary function call the two would have
  // no fixed order.
  return {cdp_client::CdpSession{"session-" + target_id, nullptr}, std::move(target_id), "about:blank"};
}

TextSnapshotNode snapshot_node(std::string uid, std::string role,
                               std::optional<std::int64_t> backend_node_id) {
  TextSnapshotNode node;
  node.backend_node_id = backend_node_id;
  node.uid = std::move(uid);
  node.role = std::move(role);
  return node;
}

// Gives "none" when no page is selected, so that a test can compare the outcome as text without a
// null check.
std::string selected(const BrowserContext& context) {
  const auto* state = context.selected_page();
  return state ? state->page.target_id : "none";
}

TEST(ContextTest, PagesAreNumberedInOrderAndTheFirstIsSelected) {
  BrowserContext context;
  EXPECT_EQ(context.register_page(page("A")), 1u);
  EXPECT_EQ(context.register_page(page("B")), 2u);
  EXPECT_EQ(selected(context), "A");
  EXPECT_EQ(context.list_pages().size(), 2u);
  ASSERT_NE(context.get_page(2), nullptr);
  EXPECT_EQ(context.get_page(2)->page.target_id, "B");
  EXPECT_EQ(context.get_page(3), nullptr);

  ASSERT_TRUE(context.select_page(2));
  EXPECT_EQ(selected(context), "B");
  // Ids start at 1, so 0 matches no page. A failed selection leaves the earlier one in place.
  EXPECT_EQ(context.select_page(0).error(), "No page found with id 0");
  EXPECT_EQ(selected(context), "B");
}

TEST(ContextTest, RemovingPagesMovesTheSelectionAndNeverReusesIds) {
  BrowserContext context;
  context.register_page(page("A"));
  context.register_page(page("B"));
  context.remove_page("B");  // not selected: selection stays
  EXPECT_EQ(selected(context), "A");
  EXPECT_EQ(context.select_page(2).error(), "No page found with id 2");

  EXPECT_EQ(context.register_page(page("C")), 3u);
  context.remove_page("A");  // selected: the one page left takes over
  EXPECT_EQ(selected(context), "C");
  context.remove_page("unknown");
  EXPECT_EQ(selected(context), "C");
  context.remove_page("C");
  EXPECT_EQ(selected(context), "none");
  // With the last page gone the selection is empty, so the next page to be registered is selected
  // again. It gets id 4, because numbering goes on even after the context has run empty.
  EXPECT_FALSE(context.selected_target);
  EXPECT_EQ(context.register_page(page("D")), 4u);
  EXPECT_EQ(selected(context), "D");
}

TEST(ContextTest, ReRegisteringATargetReplacesItsState) {
  BrowserContext context;
  context.register_page(page("A"));
  // The snapshot marks the old state; that it is gone afterwards shows that the entry was replaced
  // and not merely renumbered.
  context.pages.at("A").snapshot = TextSnapshot{};
  // Registering the same target again uses up a new id, 2, while the map still holds one entry for
  // it.
  EXPECT_EQ(context.register_page(page("A")), 2u);
  EXPECT_EQ(context.pages.size(), 1u);
  EXPECT_FALSE(context.pages.at("A").snapshot);
  EXPECT_EQ(context.pages.at("A").page_id, 2u);
}

TEST(ContextTest, OnlyTheLatestTraceResultIsKept) {
  BrowserContext context;
  context.store_trace_result({{"n", 1}});
  context.store_trace_result({{"n", 2}});
  ASSERT_EQ(context.trace_results.size(), 1u);
  EXPECT_EQ(context.trace_results[0]["n"], 2);
}

TEST(ContextTest, ResolveUidAnswersFromTheSelectedPagesLatestSnapshot) {
  BrowserContext context;
  // Turns the id or the error into one string, so that both outcomes fit the same table. The
  // context is captured by reference, so each call sees the changes made since the last one.
  const auto resolve = [&](std::string_view uid) {
    auto id = helpers::resolve_uid(context, uid);
    return id ? std::to_string(*id) : id.error();
  };
  EXPECT_EQ(resolve("e1"), "No page selected");

  context.register_page(page("A"));
  context.register_page(page("B"));
  EXPECT_EQ(resolve("e1"), "No snapshot taken yet. Call take_snapshot first.");

  TextSnapshot snapshot;
  snapshot.uid_map["e0"] = snapshot_node("e0", "RootWebArea", std::nullopt);
  snapshot.uid_map["e1"] = snapshot_node("e1", "button", 42);
  // A was registered first and is therefore the selected page. Its node e0 has no backend id,
  // which gives a different error from a uid that is not in the snapshot at all. E1 fails because
  // uids are compared with regard to case.
  context.pages.at("A").snapshot = snapshot;

  const std::pair<std::string, std::string> cases[] = {
      {"e1", "42"},
      {"e0", "Element 'e0' has no backendNodeId"},
      {"e7", "Element with UID 'e7' not found in snapshot"},
      {"E1", "Element with UID 'E1' not found in snapshot"},
  };
  for (const auto& [uid, expected] : cases) EXPECT_EQ(resolve(uid), expected) << uid;

  // Page B has no snapshot of its own, and the one stored for A must not answer in its place.
  ASSERT_TRUE(context.select_page(2));
  EXPECT_EQ(resolve("e1"), "No snapshot taken yet. Call take_snapshot first.");
}

}  // namespace
