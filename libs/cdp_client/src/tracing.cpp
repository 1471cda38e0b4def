#include "cdp_client/tracing.hpp"

#include "message_text.hpp"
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

// The text between the brackets of the params' "value" array (or the message's own "value"
// when it has no "params"), when there is one.
std::optional<std::string_view> events_of(const simdjson::padded_string& message) {
  ondemand::parser parser;  // sized to the message: not kept
  ondemand::document document;
  if (parser.iterate(message).get(document)) return std::nullopt;
  ondemand::object top;
  if (document.get_object().get(top)) return std::nullopt;
  ondemand::value params;
  const bool has_params = !top.find_field_unordered("params").get(params);
  ondemand::value value;
  if (has_params ? params.find_field_unordered("value").get(value)
                 : top.find_field_unordered("value").get(value))
    return std::nullopt;
  ondemand::array array;
  std::string_view text;
  if (value.get_array().get(array) || array.raw_json().get(text)) return std::nullopt;
  if (text.size() < 2 || text.front() != '[' || text.back() != ']') return std::nullopt;
  return text.substr(1, text.size() - 2);  // maybe with blanks inside the brackets
}

bool is_blank(std::string_view text) {
  return text.find_first_not_of(" \t\n\r") == std::string_view::npos;
}

}  // namespace

bool TraceEventsText::add(const RawMessage& message) {
  const auto events = events_of(*message);
  if (!events) return false;
  if (is_blank(*events)) return true;
  text_ += text_.empty() ? '[' : ',';
  // Lone surrogates read as U+FFFD, as in every other message.
  if (auto repaired = detail::replace_lone_surrogates(*events))
    text_ += *repaired;
  else
    text_ += *events;
  return true;
}

std::string TraceEventsText::take() {
  std::string text = std::move(text_);
  text_.clear();
  if (!text.empty()) text += ']';
  return text;
}

}  // namespace cdp_client::tracing
