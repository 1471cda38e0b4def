#include "cdp_client/tracing.hpp"

#include "json_check.hpp"
#include "message_text.hpp"
#include "parser_pool.hpp"
#include "send_void.hpp"

#include <simdjson.h>

namespace cdp_client::tracing {

using nlohmann::json;

CdpTask<void> start_tracing(CdpSession session, std::optional<std::string> categories,
                            std::optional<double> buffer_usage_reporting_interval) {
  json params = json::object();
  if (categories) params["categories"] = std::move(*categories);
  if (buffer_usage_reporting_interval)
    params["bufferUsageReportingInterval"] = *buffer_usage_reporting_interval;
  return detail::send_void(std::move(session), "Tracing.start", std::move(params));
}

CdpTask<void> end_tracing(CdpSession session) {
  return detail::send_void(std::move(session), "Tracing.end", json::object());
}

namespace {

namespace ondemand = simdjson::ondemand;

// The params' "value" array (or the message's own "value" when it has no "params") as it stands
// in the text, brackets included, when there is one.
std::optional<std::string_view> events_of(const simdjson::padded_string& message) {
  detail::BorrowedParser parser;
  ondemand::document document;
  if (parser->iterate(message).get(document)) return std::nullopt;
  ondemand::object top;
  if (document.get_object().get(top)) return std::nullopt;
  // Any fault but a missing member leaves the document unreadable from there on.
  ondemand::value params;
  const auto params_fault = top.find_field_unordered("params").get(params);
  if (params_fault && params_fault != simdjson::NO_SUCH_FIELD) return std::nullopt;
  const bool has_params = !params_fault;
  ondemand::value value;
  if (has_params ? params.find_field_unordered("value").get(value)
                 : top.find_field_unordered("value").get(value))
    return std::nullopt;
  ondemand::array array;
  std::string_view text;
  if (value.get_array().get(array) || array.raw_json().get(text)) return std::nullopt;
  if (text.size() < 2 || text.front() != '[' || text.back() != ']') return std::nullopt;
  return text;
}

// The events between the brackets, maybe with blanks around them.
std::string_view inside(std::string_view list) { return list.substr(1, list.size() - 2); }

bool is_blank(std::string_view text) { return text.find_first_not_of(" \t\n\r") == std::string_view::npos; }

}  // namespace

bool TraceEventsText::add(const RawMessage& message) {
  // Only whole JSON is taken: the parts are joined unread, and one fault in the joined list would
  // lose the events of every other message.
  if (!detail::is_json_message(*message)) return false;
  const auto events = events_of(*message);
  if (!events) return false;
  if (is_blank(inside(*events))) return true;
  // Lone surrogates read as U+FFFD, as in every other message.
  if (auto repaired = detail::replace_lone_surrogates(*events)) {
    parts_.push_back(repaired_.emplace_back(std::move(*repaired)));
  } else {
    parts_.push_back(*events);
    messages_.push_back(message);
  }
  return true;
}

std::string TraceEventsText::take() {
  std::string text;
  if (!parts_.empty()) {
    std::size_t size = 1;
    for (auto part : parts_) size += part.size() - 1;
    text.reserve(size);
    for (auto part : parts_) {
      text += text.empty() ? '[' : ',';
      text += inside(part);
    }
    text += ']';
  }
  parts_.clear();
  repaired_.clear();
  messages_.clear();
  return text;
}

}  // namespace cdp_client::tracing
