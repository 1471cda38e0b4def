/*
 * Runs a script in the selected page, captures it as an image, or reads its accessibility tree as
 * an outline. Each tool first takes its own handle to the page and then talks to Chrome through
 * it, reporting failures as text in the answer instead of throwing. The context's lock is not held
 * during screenshot capture or while the tree is read and formatted. A snapshot also leaves a uid
 * map in the page's state, replacing the one before.
 */
#include <browser_tools/dispatcher.hpp>
#include <browser_tools/dispatcher/helpers.hpp>
#include <browser_tools/formatters/snapshot.hpp>

#include <cdp_client/accessibility.hpp>
#include <cdp_client/dom.hpp>
#include <cdp_client/input.hpp>

#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <utility>

namespace browser_tools {

using namespace dispatcher;
using nlohmann::json;

namespace {

// Any format but these is labelled PNG, matching the default that take_screenshot puts in for an
// empty format.
std::string_view mime_type(std::string_view format) {
  if (format == "jpg" || format == "jpeg") return "image/jpeg";
  if (format == "webp") return "image/webp";
  return "image/png";
}

// The element's content box as a "Page.captureScreenshot" clip; nothing when the element has
// no usable box model.
boost::asio::awaitable<std::optional<json>> element_clip(const cdp_client::CdpSession& session,
                                                         std::int64_t node_id) {
  const auto model = co_await cdp_client::dom::get_box_model(session, node_id);
  if (!model || !model->is_object()) co_return std::nullopt;
  const auto content = model->find("content");
  // A content quad is four x,y corners, hence eight numbers.
  if (content == model->end() || !content->is_array() || content->size() < 8) co_return std::nullopt;
  const auto xs = cdp_client::input::quad_axis_values(*content, 0);
  const auto ys = cdp_client::input::quad_axis_values(*content, 1);
  // std::ranges::minmax must not be given an empty range.
  if (xs.empty() || ys.empty()) co_return std::nullopt;
  // The clip is the upright rectangle around the corners, which also covers a rotated element.
  // Corners (10,20), (110,20), (110,70), (10,70) give x 10, y 20, width 100, height 50.
  const auto [min_x, max_x] = std::ranges::minmax(xs);
  const auto [min_y, max_y] = std::ranges::minmax(ys);
  co_return json{
      {"x", min_x}, {"y", min_y}, {"width", max_x - min_x}, {"height", max_y - min_y}, {"scale", 1}};
}

// Frees `doomed` on another turn of the executor, so that the answer does not wait for it.
template <class... Doomed>
void free_later(const boost::asio::any_io_executor& executor, Doomed&&... doomed) {
  // The handler's body is empty: the values die with the handler once it has run. Arguments have
  // to be passed with std::move, or a copy is freed here and the original still dies with the
  // caller.
  boost::asio::post(executor, [... doomed = std::forward<Doomed>(doomed)] {});
}

}  // namespace

boost::asio::awaitable<std::string> BrowserDispatcher::evaluate_script(params::EvaluateScriptParams p) const {
  const auto page = co_await helpers::selected_page_handle(*context);
  if (!page) co_return std::string(helpers::NO_PAGE_SELECTED);
  const auto value = co_await page->evaluate(std::move(p.expression));
  if (!value) co_return fmt::format("Evaluation error: {}", value.error());
  if (value->is_null()) co_return "undefined";
  // Invalid UTF-8 in the result is replaced; the default error handler would throw instead.
  co_return value->dump(2, ' ', false, json::error_handler_t::replace);
}

boost::asio::awaitable<json> BrowserDispatcher::take_screenshot(params::TakeScreenshotParams p) const {
  const std::string format = p.format.empty() ? "png" : p.format;
  // The page and the uid's node are taken together, so the clip is measured on the page
  // that is captured.
  auto ctx = co_await context->lock();
  const PageState* selected = ctx->selected_page();
  if (!selected) co_return helpers::text(std::string(helpers::NO_PAGE_SELECTED));
  // A copy, because `selected` points into the context and may dangle once the lock is released.
  const cdp_client::CdpPage page = selected->page;
  // The error text is only a filler and is not shown. With no uid, an unresolved uid or an element
  // without a box, `clip` stays empty and the capture goes ahead without it.
  const auto node_id =
      p.uid ? helpers::resolve_uid(*ctx, *p.uid) : std::unexpected(std::string("no element asked for"));
  ctx.unlock();

  std::optional<json> clip;
  if (node_id) clip = co_await element_clip(page.session, *node_id);
  const auto data = co_await page.capture_screenshot(format, p.quality, std::move(clip), p.full_page);
  if (!data) co_return helpers::text(fmt::format("Screenshot error: {}", data.error()));
  co_return json{{"format", format}, {"image_base64", *data}, {"mime_type", mime_type(format)}};
}

boost::asio::awaitable<std::string> BrowserDispatcher::take_snapshot(params::TakeSnapshotParams p) const {
  const auto page = co_await helpers::selected_page_handle(*context);
  if (!page) co_return std::string(helpers::NO_PAGE_SELECTED);
  const auto executor = co_await boost::asio::this_coro::executor;
  auto nodes = co_await cdp_client::accessibility::get_full_ax_tree(page->session);
  if (!nodes) co_return fmt::format("Snapshot error: {}", nodes.error());
  auto tree = cdp_client::accessibility::build_accessibility_tree(*nodes);
  if (!tree) co_return "Empty accessibility tree";
  // Made before anything is stored, so an outline that is too long, like the failures above,
  // leaves the page's previous snapshot in place.
  auto text = formatters::snapshot::format_snapshot(*tree, p.verbose);
  if (!text)
    co_return fmt::format(
        "Snapshot too large: the outline of the page's accessibility tree would exceed {} MiB",
        formatters::snapshot::MAX_SNAPSHOT_BYTES >> 20);

  // Locked only now, so other tools were not held up by the tree's transfer and formatting. The
  // page may have been removed meanwhile, hence the lookup below; the outline is still returned
  // then, and the snapshot number is used up.
  auto ctx = co_await context->lock();
  const auto snapshot_id = ctx->next_snapshot_id++;
  std::optional<TextSnapshot> previous;
  // Stored for the page the tree was read from, whichever page is selected by now.
  if (auto stored = ctx->pages.find(page->target_id); stored != ctx->pages.end()) {
    helpers::UidMap uid_map;
    std::uint32_t counter = 0;
    helpers::assign_uids(*tree, uid_map, counter);
    // Braced initializers are evaluated left to right, so to_text_node reads `uid_map` before it
    // is moved into the snapshot; reordering the members would break this. The old snapshot is
    // moved out so that it is not destroyed under the lock.
    previous = std::exchange(stored->second.snapshot,
                             TextSnapshot{helpers::to_text_node(*tree, uid_map), std::to_string(snapshot_id),
                                          std::move(uid_map), p.verbose});
  }
  // Tens of thousands of nodes on a large page, in three copies.
  free_later(executor, std::move(*nodes), std::move(*tree), std::move(previous));
  // The explicit move is needed: returning `*text` would copy an outline that can reach
  // MAX_SNAPSHOT_BYTES.
  co_return std::move(*text);
}

}  // namespace browser_tools
