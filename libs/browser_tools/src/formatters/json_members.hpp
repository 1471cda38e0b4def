#pragma once
// Tolerant reads of members of Chrome's JSON: a missing member, a mistyped one and a value
// that is not an object all read as "none", so the callers apply their fallbacks.

#include <common/json.hpp>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace browser_tools::formatters::json_members {

inline const nlohmann::json* member(const nlohmann::json& value, const char* key) {
  if (!value.is_object()) return nullptr;
  auto it = value.find(key);
  return it == value.end() ? nullptr : &*it;
}

// The first of the two members that is present, whatever its type.
inline const nlohmann::json* first_present(const nlohmann::json& value, const char* key,
                                           const char* fallback_key) {
  const nlohmann::json* found = member(value, key);
  return found ? found : member(value, fallback_key);
}

inline const std::string* text(const nlohmann::json& value, const char* key) {
  const nlohmann::json* found = member(value, key);
  return found && found->is_string() ? found->get_ptr<const std::string*>() : nullptr;
}

inline std::optional<double> number(const nlohmann::json* found) {
  if (!found || !found->is_number()) return std::nullopt;
  return found->get<double>();
}

inline std::optional<double> number(const nlohmann::json& value, const char* key) {
  return number(member(value, key));
}

// A JSON integer (no fraction, no exponent) within the signed 64-bit range.
inline std::optional<std::int64_t> integer(const nlohmann::json& value, const char* key) {
  const nlohmann::json* found = member(value, key);
  if (!found) return std::nullopt;
  if (found->is_number_integer() && !found->is_number_unsigned()) return found->get<std::int64_t>();
  if (found->is_number_unsigned() && found->get<std::uint64_t>() <= INT64_MAX) {
    return static_cast<std::int64_t>(found->get<std::uint64_t>());
  }
  return std::nullopt;
}

// A non-negative JSON integer.
inline std::optional<std::uint64_t> unsigned_integer(const nlohmann::json& value, const char* key) {
  const nlohmann::json* found = member(value, key);
  if (!found) return std::nullopt;
  if (found->is_number_unsigned()) return found->get<std::uint64_t>();
  if (found->is_number_integer() && found->get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(found->get<std::int64_t>());
  }
  return std::nullopt;
}

// Compact JSON text as the system writes it; invalid UTF-8 is replaced rather than refused.
inline std::string compact(const nlohmann::json& value) {
  auto text = common::json::write_compact(value);
  return text ? std::move(*text) : value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace browser_tools::formatters::json_members
