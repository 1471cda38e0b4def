/*
 * Carries out mouse, keyboard, form and file input on the selected page. Tools that name an
 * element turn its snapshot uid into a DOM node and a copied session under one short lock; the
 * others take just the session. The DevTools commands then run unlocked, and the first failure
 * that matters becomes the answer text. Filling is shared by fill and fill_form, which differ in
 * how strictly they treat clearing the old content.
 */
#include <browser_tools/dispatcher.hpp>
#include <browser_tools/dispatcher/helpers.hpp>
#include <browser_tools/utils/keyboard.hpp>
#include <browser_tools/utils/number_text.hpp>

#include <cdp_client/dom.hpp>
#include <cdp_client/input.hpp>

#include <common/utf8.hpp>

#include <fmt/format.h>

namespace browser_tools {

using namespace dispatcher;
using cdp_client::CdpError;
using cdp_client::CdpSession;
namespace input = cdp_client::input;
namespace keyboard = utils::keyboard;

namespace {

// An element of the selected page's latest snapshot, with the session to reach it by.
struct Element {
  // An owned copy, so the element can still be used after the context lock is released.
  CdpSession session;
  std::int64_t node_id;
};

// Resolves the uid and clones the page's session under one short lock; the resolve text when
// the uid names no element.
boost::asio::awaitable<std::expected<Element, std::string>> resolve_element(Locked<BrowserContext>& context,
                                                                            std::string_view uid) {
  auto ctx = co_await context.lock();
  auto node_id = helpers::resolve_uid(*ctx, uid);
  if (!node_id) co_return std::unexpected(std::move(node_id.error()));
  // The selected page needs no null check here: resolve_uid succeeds only with a page selected,
  // and the same lock is still held.
  co_return Element{ctx->selected_page()->page.session, *node_id};
}

// For tools that act on the page as a whole and so need no snapshot; empty when no page is
// selected.
boost::asio::awaitable<std::optional<CdpSession>> selected_session(Locked<BrowserContext>& context) {
  auto page = co_await helpers::selected_page_handle(context);
  if (!page) co_return std::nullopt;
  co_return std::move(page->session);
}

// The steps of replace_content in the order they run, kept so that callers can word the error for
// the step that failed.
enum class FillStep { Focus, SelectAll, Delete, Type };

// Carries the raw error with its step, because fill and fill_form phrase the same failure
// differently.
struct FillFailure {
  FillStep step;
  CdpError error;
};

// Focuses the element, selects and deletes what it holds, then types the value. With
// `clearing_matters` false the outcome of selecting and deleting is ignored.
boost::asio::awaitable<std::expected<void, FillFailure>> replace_content(const Element& element,
                                                                         const std::string& value,
                                                                         bool clearing_matters) {
  auto fail = [](FillStep step, CdpError error) {
    return std::unexpected(FillFailure{step, std::move(error)});
  };
  // Focus comes first and its failure always ends the fill: the key presses name no element, so
  // they would otherwise go to whatever holds the focus.
  if (auto focused = co_await input::focus_element(element.session, element.node_id); !focused)
    co_return fail(FillStep::Focus, focused.error());
  // Ctrl+A followed by Backspace empties the field through ordinary key presses; without the
  // selection, Backspace would take away one character at most.
  auto selected = co_await input::press_key(element.session, "a", keyboard::CTRL);
  if (!selected && clearing_matters) co_return fail(FillStep::SelectAll, selected.error());
  auto deleted = co_await input::press_key(element.session, "Backspace", 0);
  if (!deleted && clearing_matters) co_return fail(FillStep::Delete, deleted.error());
  if (auto typed = co_await input::type_text(element.session, value); !typed)
    co_return fail(FillStep::Type, typed.error());
  // The coroutine must return a value, so success is spelled out as an expected that holds
  // nothing.
  co_return std::expected<void, FillFailure>{};
}

std::string_view fill_error_prefix(FillStep step) {
  switch (step) {
    case FillStep::Focus: return "Focus error";
    case FillStep::SelectAll: return "Select all error";
    case FillStep::Delete: return "Delete error";
    // Leaves the switch for the shared return below, which also gives the function a result after
    // the switch.
    case FillStep::Type: break;
  }
  return "Type error";
}

// One line of fill_form's answer.
boost::asio::awaitable<std::string> fill_field(Locked<BrowserContext>& context,
                                               const params::FormField& field) {
  // The uid is looked up afresh for each field, so a snapshot taken between two fields is the one
  // that counts for the second.
  const auto element = co_await resolve_element(context, field.uid);
  if (!element) co_return fmt::format("'{}': {}", field.uid, element.error());
  // Clearing is best effort here: if selecting or deleting fails, the value is typed all the same.
  const auto filled = co_await replace_content(*element, field.value, false);
  if (filled) co_return fmt::format("'{}': filled", field.uid);
  // With clearing failures ignored, the step is either Focus or Type, so whatever is not Focus is
  // reported as a type error.
  if (filled.error().step == FillStep::Focus)
    co_return fmt::format("'{}' focus error: {}", field.uid, filled.error().error);
  co_return fmt::format("'{}': type error: {}", field.uid, filled.error().error);
}

}  // namespace

boost::asio::awaitable<std::string> BrowserDispatcher::click(params::ClickParams p) const {
  const auto element = co_await resolve_element(*context, p.uid);
  if (!element) co_return element.error();
  // The click goes to a point, not to the node, so the centre is asked for right before it; if it
  // cannot be found, nothing is clicked.
  const auto center = co_await input::get_element_center(element->session, element->node_id);
  if (!center) co_return fmt::format("Could not locate element: {}", center.error());
  if (auto clicked = co_await input::click(element->session, center->x, center->y, "left"); !clicked)
    co_return fmt::format("Click error: {}", clicked.error());
  co_return fmt::format("Clicked element '{}'", p.uid);
}

boost::asio::awaitable<std::string> BrowserDispatcher::click_at(params::ClickAtParams p) const {
  // The coordinates come straight from the caller, so neither a snapshot nor a uid is involved.
  const auto session = co_await selected_session(*context);
  if (!session) co_return std::string(helpers::NO_PAGE_SELECTED);
  if (auto clicked = co_await input::click(*session, p.x, p.y, "left"); !clicked)
    co_return fmt::format("Click error: {}", clicked.error());
  co_return fmt::format("Clicked at ({}, {})", utils::plain_number(p.x), utils::plain_number(p.y));
}

boost::asio::awaitable<std::string> BrowserDispatcher::drag(params::DragParams p) const {
  auto ctx = co_await context->lock();
  // Both uids are resolved under one lock, so they belong to the same page and snapshot. Two calls
  // of resolve_element would let another tool change the selection or the snapshot in between.
  const auto from = helpers::resolve_uid(*ctx, p.from_uid);
  if (!from) co_return fmt::format("Source: {}", from.error());
  const auto to = helpers::resolve_uid(*ctx, p.to_uid);
  if (!to) co_return fmt::format("Target: {}", to.error());
  // Copied while locked; both lookups have succeeded, so a page is known to be selected.
  const CdpSession session = ctx->selected_page()->page.session;
  ctx.unlock();

  const auto start = co_await input::get_element_center(session, *from);
  if (!start) co_return fmt::format("Cannot locate source: {}", start.error());
  // Both ends are located before the drag starts, so a missing target does not leave a drag half
  // done.
  const auto end = co_await input::get_element_center(session, *to);
  if (!end) co_return fmt::format("Cannot locate target: {}", end.error());
  if (auto dragged = co_await input::drag(session, start->x, start->y, end->x, end->y); !dragged)
    co_return fmt::format("Drag error: {}", dragged.error());
  co_return fmt::format("Dragged from '{}' to '{}'", p.from_uid, p.to_uid);
}

boost::asio::awaitable<std::string> BrowserDispatcher::fill(params::FillParams p) const {
  const auto element = co_await resolve_element(*context, p.uid);
  if (!element) co_return element.error();
  // Clearing is strict here: if the old content cannot be selected or deleted, the value is not
  // typed, as it might be added to what was there.
  if (auto filled = co_await replace_content(*element, p.value, true); !filled)
    co_return fmt::format("{}: {}", fill_error_prefix(filled.error().step), filled.error().error);
  co_return fmt::format("Filled '{}' with '{}'", p.uid, p.value);
}

boost::asio::awaitable<std::string> BrowserDispatcher::fill_form(params::FillFormParams p) const {
  std::string text;
  for (const auto& field : p.fields) {
    // Comparing addresses finds the first field, so line breaks stand between answers and none at
    // the end. Three fields give three lines with two breaks, and no fields give an empty text.
    if (&field != &p.fields.front()) text += '\n';
    // Fields are filled one after another, and a failed one adds its error line without stopping
    // the rest. The lock is not held across fields.
    text += co_await fill_field(*context, field);
  }
  co_return text;
}

boost::asio::awaitable<std::string> BrowserDispatcher::hover(params::HoverParams p) const {
  const auto element = co_await resolve_element(*context, p.uid);
  if (!element) co_return element.error();
  const auto center = co_await input::get_element_center(element->session, element->node_id);
  if (!center) co_return fmt::format("Could not locate element: {}", center.error());
  // Moves the pointer to the centre and presses no button.
  if (auto moved = co_await input::mouse_move(element->session, center->x, center->y); !moved)
    co_return fmt::format("Hover error: {}", moved.error());
  co_return fmt::format("Hovered over '{}'", p.uid);
}

boost::asio::awaitable<std::string> BrowserDispatcher::press_key(params::PressKeyParams p) const {
  const auto session = co_await selected_session(*context);
  if (!session) co_return std::string(helpers::NO_PAGE_SELECTED);
  // The text is split into a key and its modifiers. The key is moved into the command, so the
  // answer below quotes p.key, which is still whole.
  auto combination = keyboard::parse_key_combination(p.key);
  if (auto pressed = co_await input::press_key(*session, std::move(combination.key), combination.modifiers);
      !pressed)
    co_return fmt::format("Key press error: {}", pressed.error());
  co_return fmt::format("Pressed '{}'", p.key);
}

boost::asio::awaitable<std::string> BrowserDispatcher::type_text(params::TypeTextParams p) const {
  const auto session = co_await selected_session(*context);
  if (!session) co_return std::string(helpers::NO_PAGE_SELECTED);
  if (auto typed = co_await input::type_text(*session, p.text); !typed)
    co_return fmt::format("Type error: {}", typed.error());
  // Counts Unicode scalars, not bytes: "naïve" with a single-scalar ï is 5, though it takes 6
  // bytes in UTF-8.
  co_return fmt::format("Typed '{}' characters", common::utf8::count_scalars(p.text));
}

boost::asio::awaitable<std::string> BrowserDispatcher::upload_file(params::UploadFileParams p) const {
  const auto element = co_await resolve_element(*context, p.uid);
  if (!element) co_return element.error();
  // Taken now because the file list is moved into the command and can no longer be counted
  // afterwards.
  const auto count = p.files.size();
  if (auto set = co_await cdp_client::dom::set_file_input_files(element->session, element->node_id,
                                                                std::move(p.files));
      !set)
    co_return fmt::format("Upload error: {}", set.error());
  co_return fmt::format("Uploaded {} file(s)", count);
}

}  // namespace browser_tools
