#pragma once
// JSON text as the system writes it: compact, object members in ascending byte order of their
// keys (nlohmann::json keeps objects sorted), floats always with a decimal point or exponent.

#include <nlohmann/json.hpp>

#include <expected>
#include <string>

namespace common::json {

// Compact text of the value. Fails, with the writer's message, on a string that is not valid
// UTF-8 or on a binary value.
std::expected<std::string, std::string> write_compact(const nlohmann::json& value);

// A 64-bit float as written in JSON text and in the reader's messages: the shortest digits that
// read back as the same value; plain decimal with ".0" for whole values from 1e-5 up to below
// 1e16, exponent form ("1e16", "1.5e-7") outside; non-finite values are "null" in JSON text.
std::string float_text(double value);

}  // namespace common::json
