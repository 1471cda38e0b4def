/*
 * Turns clicks, drags, key presses and typed text into sequences of Input commands, and finds the
 * point of an element to aim at. Mouse and key events are built as JSON by small helpers, with key
 * codes looked up in constant tables of a US keyboard. Multi-step actions await each command
 * before sending the next, because the browser must see press, move and release in order, and they
 * stop at the first error that matters.
 */
#include "cdp_client/input.hpp"

#include "json_read.hpp"
#include "send_void.hpp"

#include "common/utf8.hpp"

#include <array>
#include <optional>
#include <string_view>

namespace cdp_client::input {

using nlohmann::json;

namespace {

// A key of a US keyboard: its DOM "code", its Windows virtual key code, and the text it
// types (empty for keys that type nothing).
struct KeyDefinition {
  std::string_view code;
  int key_code;
  // Only a view: for printable keys it points into the string given to find_key, which must
  // outlive the definition.
  std::string_view text;
};

struct NamedKey {
  std::string_view key;
  KeyDefinition definition;
};

// Names are matched exactly, case included. Enter is the one entry that types something, a
// carriage return; the modifier keys stand for those on the left side.
constexpr std::array NAMED_KEYS{
    NamedKey{"Enter", {"Enter", 13, "\r"}},
    NamedKey{"Tab", {"Tab", 9, ""}},
    NamedKey{"Backspace", {"Backspace", 8, ""}},
    NamedKey{"Delete", {"Delete", 46, ""}},
    NamedKey{"Escape", {"Escape", 27, ""}},
    NamedKey{"Insert", {"Insert", 45, ""}},
    NamedKey{"Home", {"Home", 36, ""}},
    NamedKey{"End", {"End", 35, ""}},
    NamedKey{"PageUp", {"PageUp", 33, ""}},
    NamedKey{"PageDown", {"PageDown", 34, ""}},
    NamedKey{"ArrowLeft", {"ArrowLeft", 37, ""}},
    NamedKey{"ArrowUp", {"ArrowUp", 38, ""}},
    NamedKey{"ArrowRight", {"ArrowRight", 39, ""}},
    NamedKey{"ArrowDown", {"ArrowDown", 40, ""}},
    NamedKey{"Shift", {"ShiftLeft", 16, ""}},
    NamedKey{"Control", {"ControlLeft", 17, ""}},
    NamedKey{"Alt", {"AltLeft", 18, ""}},
    NamedKey{"Meta", {"MetaLeft", 91, ""}},
    NamedKey{"CapsLock", {"CapsLock", 20, ""}},
    NamedKey{"ContextMenu", {"ContextMenu", 93, ""}},
    NamedKey{"F1", {"F1", 112, ""}},
    NamedKey{"F2", {"F2", 113, ""}},
    NamedKey{"F3", {"F3", 114, ""}},
    NamedKey{"F4", {"F4", 115, ""}},
    NamedKey{"F5", {"F5", 116, ""}},
    NamedKey{"F6", {"F6", 117, ""}},
    NamedKey{"F7", {"F7", 118, ""}},
    NamedKey{"F8", {"F8", 119, ""}},
    NamedKey{"F9", {"F9", 120, ""}},
    NamedKey{"F10", {"F10", 121, ""}},
    NamedKey{"F11", {"F11", 122, ""}},
    NamedKey{"F12", {"F12", 123, ""}},
};

// Printable keys other than letters and digits: unshifted and shifted character.
struct SymbolKey {
  char plain;
  char shifted;
  std::string_view code;
  int key_code;
};

// Both characters of a key lead to the same entry: '=' and '+' each give "Equal" with 187.
constexpr std::array SYMBOL_KEYS{
    SymbolKey{' ', ' ', "Space", 32},         SymbolKey{';', ':', "Semicolon", 186},
    SymbolKey{'=', '+', "Equal", 187},        SymbolKey{',', '<', "Comma", 188},
    SymbolKey{'-', '_', "Minus", 189},        SymbolKey{'.', '>', "Period", 190},
    SymbolKey{'/', '?', "Slash", 191},        SymbolKey{'`', '~', "Backquote", 192},
    SymbolKey{'[', '{', "BracketLeft", 219},  SymbolKey{'\\', '|', "Backslash", 220},
    SymbolKey{']', '}', "BracketRight", 221}, SymbolKey{'\'', '"', "Quote", 222},
};

constexpr std::string_view DIGIT_CODES[] = {"Digit0", "Digit1", "Digit2", "Digit3", "Digit4",
                                            "Digit5", "Digit6", "Digit7", "Digit8", "Digit9"};
// The position of a character is the digit it shares a key with: ')' is at 0 and '@' at 2, so the
// order must match DIGIT_CODES.
constexpr std::string_view SHIFTED_DIGITS = ")!@#$%^&*(";
// Indexed by distance from 'a' or 'A', so the alphabetical order must stay.
constexpr std::string_view LETTER_CODES[] = {
    "KeyA", "KeyB", "KeyC", "KeyD", "KeyE", "KeyF", "KeyG", "KeyH", "KeyI", "KeyJ", "KeyK", "KeyL", "KeyM",
    "KeyN", "KeyO", "KeyP", "KeyQ", "KeyR", "KeyS", "KeyT", "KeyU", "KeyV", "KeyW", "KeyX", "KeyY", "KeyZ"};

// Tries the named keys first, then takes a single byte as a letter, a digit, a shifted digit or a
// symbol. Gives nullopt for anything else, including characters outside ASCII, which take more
// than one byte in UTF-8.
std::optional<KeyDefinition> find_key(std::string_view key) {
  for (const auto& named : NAMED_KEYS)
    if (named.key == key) return named.definition;
  // Also stops an empty key before key[0] is read.
  if (key.size() != 1) return std::nullopt;
  char c = key[0];
  // The key code is that of the capital letter in both cases: 'c' gives "KeyC", 67 and the text
  // "c", while 'C' differs only in its text.
  if (c >= 'a' && c <= 'z') return KeyDefinition{LETTER_CODES[c - 'a'], 'A' + (c - 'a'), key};
  if (c >= 'A' && c <= 'Z') return KeyDefinition{LETTER_CODES[c - 'A'], c, key};
  if (c >= '0' && c <= '9') return KeyDefinition{DIGIT_CODES[c - '0'], c, key};
  // For '%', found at 5, this gives "Digit5" and '0' + 5 = 53, the same key code as for '5'
  // itself, with "%" as the text.
  if (auto d = SHIFTED_DIGITS.find(c); d != std::string_view::npos)
    return KeyDefinition{DIGIT_CODES[d], static_cast<int>('0' + d), key};
  for (const auto& symbol : SYMBOL_KEYS)
    if (symbol.plain == c || symbol.shifted == c) return KeyDefinition{symbol.code, symbol.key_code, key};
  return std::nullopt;
}

json mouse_event(std::string_view type, double x, double y) { return {{"type", type}, {"x", x}, {"y", y}}; }

// Press and release need a button and a click count on top of the plain mouse event; the count is
// fixed at one, a single click.
json button_event(std::string_view type, double x, double y, std::string_view button) {
  json event = mouse_event(type, x, y);
  event["button"] = button;
  event["clickCount"] = 1;
  return event;
}

}  // namespace

// Reads every second entry of a flat x, y, x, y list: start 0 gives the x values, start 1 the y
// values. For [10,20,110,20,110,70,10,70] these are 10,110,110,10 and 20,20,70,70. Entries that
// are not numbers are skipped, and anything but an array gives an empty result.
std::vector<double> quad_axis_values(const json& quad, std::size_t start) {
  std::vector<double> values;
  if (!quad.is_array()) return values;
  for (std::size_t i = start; i < quad.size(); i += 2)
    if (quad[i].is_number()) values.push_back(quad[i].get<double>());
  return values;
}

CdpTask<void> focus_element(CdpSession session, std::int64_t backend_node_id) {
  return detail::send_void(std::move(session), "DOM.focus", {{"backendNodeId", backend_node_id}});
}

// Resolves the node to an object id, scrolls it into view, then averages the corners of its
// content quad. Scrolling comes before the box model is read because it can move the element,
// which would make earlier coordinates stale.
CdpTask<Point> get_element_center(CdpSession session, std::int64_t backend_node_id) {
  // Passed to two commands, so it is copied into them rather than moved.
  const json node = {{"backendNodeId", backend_node_id}};
  auto resolved = co_await session.send_command("DOM.resolveNode", node);
  if (!resolved) co_return std::unexpected(std::move(resolved.error()));
  auto* object = detail::member(*resolved, "object");
  auto* object_id = object ? detail::text_member(*object, "objectId") : nullptr;
  if (!object_id)
    co_return std::unexpected(
        CdpError::ElementNotFound{fmt::format("Could not resolve node {}", backend_node_id)});

  // Its failure does not matter: the box model is read wherever the element is.
  co_await session.send_command("DOM.scrollIntoViewIfNeeded", node);

  json object_params = {{"objectId", *object_id}};
  auto box = co_await session.send_command("DOM.getBoxModel", std::move(object_params));
  if (!box) co_return std::unexpected(std::move(box.error()));
  auto* model = detail::member(*box, "model");
  auto* content = model ? detail::member(*model, "content") : nullptr;
  if (!content || !content->is_array())
    co_return std::unexpected(CdpError::ElementNotFound{"No box model for element"});
  // A quad is four corners of two coordinates each, hence at least eight entries.
  if (content->size() < 8)
    co_return std::unexpected(CdpError::ElementNotFound{"Invalid box model coordinates"});

  // Divides by the number of values, so it must not be called with an empty vector; the check on
  // xs and ys below ensures that. The x values 10,110,110,10 average to 60.
  auto average = [](const std::vector<double>& values) {
    double sum = 0;
    for (double v : values) sum += v;
    return sum / static_cast<double>(values.size());
  };
  auto xs = quad_axis_values(*content, 0);
  auto ys = quad_axis_values(*content, 1);
  // The size check counts entries of any type, so an axis may still have no numbers left after
  // filtering.
  if (xs.empty() || ys.empty())
    co_return std::unexpected(CdpError::ElementNotFound{"Invalid box model coordinates"});
  co_return Point{average(xs), average(ys)};
}

// Sends a press and a release at the same point; the release follows only once the press has
// succeeded.
CdpTask<void> click(CdpSession session, double x, double y, std::string button) {
  auto pressed =
      co_await session.send_command("Input.dispatchMouseEvent", button_event("mousePressed", x, y, button));
  if (!pressed) co_return std::unexpected(std::move(pressed.error()));
  auto released =
      co_await session.send_command("Input.dispatchMouseEvent", button_event("mouseReleased", x, y, button));
  if (!released) co_return std::unexpected(std::move(released.error()));
  co_return CdpResult<void>{};
}

CdpTask<void> mouse_move(CdpSession session, double x, double y) {
  return detail::send_void(std::move(session), "Input.dispatchMouseEvent", mouse_event("mouseMoved", x, y));
}

// Presses the left button at the start, moves to the end in a single step and releases there. No
// points in between are reported.
CdpTask<void> drag(CdpSession session, double start_x, double start_y, double end_x, double end_y) {
  json move = mouse_event("mouseMoved", end_x, end_y);
  // The move names the held button, which a plain mouse_move leaves out, so that it reads as part
  // of a drag.
  move["button"] = "left";
  std::array events{button_event("mousePressed", start_x, start_y, "left"), move,
                    button_event("mouseReleased", end_x, end_y, "left")};
  for (json& event : events) {
    auto sent = co_await session.send_command("Input.dispatchMouseEvent", std::move(event));
    if (!sent) co_return std::unexpected(std::move(sent.error()));
  }
  co_return CdpResult<void>{};
}

// Sends one key down and one key up with the same key, modifiers and, when the key is known,
// codes. Only the down event may carry text or an editing command, so the character is typed once.
CdpTask<void> press_key(CdpSession session, std::string key, std::uint32_t modifiers) {
  json down = {{"key", key}, {"modifiers", modifiers}, {"type", "keyDown"}};
  json up = {{"key", key}, {"modifiers", modifiers}, {"type", "keyUp"}};
  // A key types its text only when no modifier but Shift is held (Ctrl+A selects).
  constexpr std::uint32_t SHIFT = 8;
  // Clears the Shift bit and looks for others: 8 leaves 0 and types, while 2 and 10 both leave 2
  // and do not.
  const bool types_text = (modifiers & ~SHIFT) == 0;
  if (auto definition = find_key(key)) {
    for (json* event : {&down, &up}) {
      (*event)["code"] = definition->code;
      (*event)["windowsVirtualKeyCode"] = definition->key_code;
      (*event)["nativeVirtualKeyCode"] = definition->key_code;
    }
    if (types_text && !definition->text.empty()) down["text"] = definition->text;
  } else if (types_text && common::utf8::is_valid(key) && common::utf8::count_scalars(key) == 1) {
    down["text"] = key;  // a character the US layout lacks still types itself
  }
  // The select-all shortcut does not always reach the focused editor as a bare key event;
  // naming its editing command makes Ctrl+A select every time.
  constexpr std::uint32_t CTRL = 2;
  // The comparison is exact, so Ctrl with Shift (10) does not select all.
  if (modifiers == CTRL && (key == "a" || key == "A")) down["commands"] = json::array({"selectAll"});
  auto pressed = co_await session.send_command("Input.dispatchKeyEvent", std::move(down));
  if (!pressed) co_return std::unexpected(std::move(pressed.error()));
  auto released = co_await session.send_command("Input.dispatchKeyEvent", std::move(up));
  if (!released) co_return std::unexpected(std::move(released.error()));
  co_return CdpResult<void>{};
}

// Types one Unicode scalar at a time, each as key down, insertion and key up, with no lookup in
// the key tables. A failure ends the typing, and what was inserted before it stays.
CdpTask<void> type_text(CdpSession session, std::string text) {
  // Decoding first leaves valid UTF-8, so the cuts below fall between whole characters.
  const std::string valid = common::utf8::decode_lossy(text);
  for (std::size_t at = 0; at < valid.size();) {
    const std::size_t start = at;
    // Moves `at` past one scalar, which also advances the loop: for a two-byte "é" at 0 it becomes
    // 2, and the substring covers both bytes.
    common::utf8::next_scalar(valid, at);
    const std::string character = valid.substr(start, at - start);
    // "rawKeyDown" lets listeners see the key without inserting it: insertText types it once.
    const std::array<std::pair<std::string_view, json>, 3> commands{{
        {"Input.dispatchKeyEvent", {{"key", character}, {"type", "rawKeyDown"}}},
        {"Input.insertText", {{"text", character}}},
        {"Input.dispatchKeyEvent", {{"key", character}, {"type", "keyUp"}}},
    }};
    for (const auto& [method, params] : commands) {
      auto sent = co_await session.send_command(std::string(method), params);
      if (!sent) co_return std::unexpected(std::move(sent.error()));
    }
  }
  co_return CdpResult<void>{};
}

}  // namespace cdp_client::input
