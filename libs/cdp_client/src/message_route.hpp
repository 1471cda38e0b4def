#pragma once
// Where an incoming message goes: to the command waiting on its integer "id", else to the
// subscribers of its text "method".

#include <nlohmann/json.hpp>
#include <simdjson.h>

#include <cstdint>
#include <optional>
#include <string>

namespace cdp_client::detail {

struct Route {
  std::optional<std::int64_t> id;     // an integer that fits 64 bits
  std::optional<std::string> method;  // a text
  bool has_error = false;             // a top-level "error" member, of any value
};

// The route of a parsed message; nothing when it is no object.
std::optional<Route> route_of(const nlohmann::json& message);

// The same read off the text's top-level members only, so a large message is not parsed into
// values first. Of two members with one key the later counts, as in a full parse. Nothing when
// the top level cannot be read.
std::optional<Route> scan_route(const simdjson::padded_string& text);

}  // namespace cdp_client::detail
