/*
 * Renders reader errors with their position, if known, and parses a text that must hold exactly
 * one JSON value, with nothing but whitespace after it.
 */
#include "common/record.hpp"

#include <fmt/format.h>

namespace common::record {

std::string Error::text() const {
  if (!position) return message;
  return fmt::format("{} at line {} column {}", message, position->first, position->second);
}

Result<nlohmann::json> parse_value(std::string_view json_text) {
  detail::TextReader reader(json_text);
  auto value = reader.any_value();
  if (!value) return value;
  if (auto end = reader.end(); !end) return std::unexpected(std::move(end.error()));
  return value;
}

}  // namespace common::record
