#pragma once
// Whether text that on-demand reading passes over is JSON all the same. On-demand reading skips
// what it does not visit without checking it, while the full reader refuses a message any part of
// which is not JSON.

#include <simdjson.h>

namespace cdp_client::detail {

// Whether `value` is the literal null.
bool is_null(simdjson::ondemand::value& value);
// Whether `value` is JSON, nested at most `levels` deep.
bool is_json(simdjson::ondemand::value value, int levels);

// Whether the whole message is JSON as the full reader takes it: lone surrogates read as U+FFFD,
// nested no deeper than the full reader's limit, nothing but white space after it.
bool is_json_message(const simdjson::padded_string& message);
// Drops the reader kept for that check; for a program gone idle.
void drop_idle_dom_parsers();

}  // namespace cdp_client::detail
