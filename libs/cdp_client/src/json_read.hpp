#pragma once
// Lenient reads of members of Chrome's answers: a missing or mistyped member is "absent".

#include <nlohmann/json.hpp>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace cdp_client::detail {

// A JSON integer that fits a signed 64-bit value.
inline std::optional<std::int64_t> as_int64(const nlohmann::json& value) {
  if (value.is_number_unsigned()) {
    auto n = value.get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(n);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

// The member `key` of an object, or null when `value` is no object or lacks it.
inline const nlohmann::json* member(const nlohmann::json& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  auto it = value.find(key);
  return it == value.end() ? nullptr : &*it;
}

// The member `key`, or an empty array when it is absent; a reference, so nothing is copied.
inline const nlohmann::json& list_member(const nlohmann::json& value, std::string_view key) {
  static const nlohmann::json empty = nlohmann::json::array();
  auto* found = member(value, key);
  return found ? *found : empty;
}

inline const std::string* text_member(const nlohmann::json& value, std::string_view key) {
  auto* found = member(value, key);
  return found && found->is_string() ? found->get_ptr<const std::string*>() : nullptr;
}

// Compact text of a value built here; invalid UTF-8 in caller-given texts is replaced
// rather than thrown on.
inline std::string dump(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace cdp_client::detail
