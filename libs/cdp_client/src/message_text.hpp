#pragma once
// Reading the text of one incoming DevTools message.

#include <nlohmann/json.hpp>
#include <simdjson.h>

#include <optional>
#include <string>
#include <string_view>

namespace cdp_client::detail {

// Chrome sends nothing nested this deep. A deeper message comes from a broken or hostile peer,
// and copying or writing out its value would recurse once per level.
constexpr std::size_t MAX_NESTING = 1000;

// A JavaScript string may hold a lone UTF-16 surrogate, which Chrome writes as an escape such as
// "\ud800": JSON grammar allows it, but it is no Unicode text, so a strict reader refuses the
// whole message. Such escapes become "\ufffd"; nothing when the text has none.
std::optional<std::string> replace_lone_surrogates(std::string_view text);

// The message as a JSON value, lone surrogates read as U+FFFD; discarded when it is no JSON
// (a NUL byte anywhere included) or nested deeper than 1,000 levels.
nlohmann::json parse_message(std::string_view text);

// The message padded for the SIMD JSON reader; empty when there is no memory for it.
simdjson::padded_string padded_copy(std::string_view text);

}  // namespace cdp_client::detail
