/*
 * Works out where a message goes, either from a parsed JSON value or straight from its text. Both
 * ways fill the same Route and leave a mistyped "id" or "method" empty instead of failing. The
 * text scan walks the top-level members through a callback.
 */
#include "message_route.hpp"

#include "json_read.hpp"
#include "parser_pool.hpp"

namespace cdp_client::detail {

namespace ondemand = simdjson::ondemand;

std::optional<Route> route_of(const nlohmann::json& message) {
  if (!message.is_object()) return std::nullopt;
  Route route;
  if (auto* id = member(message, "id")) route.id = as_int64(*id);
  if (auto* method = text_member(message, "method")) route.method = *method;
  route.has_error = member(message, "error") != nullptr;
  return route;
}

namespace {

// Calls `visit(key, value)` for each top-level member; false when the text is no object or
// cannot be read that far.
template <class Visit>
bool for_each_member(const simdjson::padded_string& text, Visit&& visit) {
  // Declared before the document, and so destroyed after it: the document and the key views read
  // the parser's buffers.
  BorrowedParser parser;
  ondemand::document document;
  if (parser->iterate(text).get(document)) return false;
  ondemand::object object;
  if (document.get_object().get(object)) return false;
  for (auto field : object) {
    std::string_view key;
    if (field.unescaped_key().get(key)) return false;
    ondemand::value value;
    if (field.value().get(value)) return false;
    if (!visit(key, value)) return false;
  }
  return true;
}

}  // namespace

std::optional<Route> scan_route(const simdjson::padded_string& text) {
  Route route;
  const bool read = for_each_member(text, [&](std::string_view key, ondemand::value& value) {
    if (key == "id") {
      std::int64_t id = 0;
      // get() returns an error code, so true means failure. Assigning in both cases lets a later
      // duplicate win: {"id":1,"id":"x"} ends with no id.
      route.id = value.get_int64().get(id) ? std::nullopt : std::optional(id);
    } else if (key == "method") {
      std::string_view method;
      route.method = value.get_string().get(method) ? std::nullopt : std::optional<std::string>(method);
    } else if (key == "error") {
      route.has_error = true;
    }
    return true;  // other members are skipped unread
  });
  // A fault after "id" still discards the whole route.
  if (!read) return std::nullopt;
  return route;
}

}  // namespace cdp_client::detail
