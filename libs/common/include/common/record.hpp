#pragma once
// Strict reading of JSON into plain records, with the JSON reader's exact messages.
//
// A record describes its fields once (Traits<R>::fields()), in declaration order, one for each
// of its members (the compiler checks the count; a record is a plain aggregate). It is read
// from an object by field name (unknown members are checked for well-formedness and skipped,
// a field given twice is refused) or from an array in declaration order. Read from text,
// errors carry the line and column where reading stopped; read from an in-memory value, they
// carry the message alone.
//
//   struct ShellParams { std::string command; std::string cwd; std::uint64_t timeout_secs; };
//   template <> struct common::record::Traits<ShellParams> {
//     static constexpr std::string_view NAME = "ShellParams";
//     static auto fields() {
//       return std::tuple{required("command", &ShellParams::command),
//                         defaulted("cwd", &ShellParams::cwd, std::string{}),
//                         defaulted("timeout_secs", &ShellParams::timeout_secs, std::uint64_t{120})};
//     }
//   };
//   auto params = common::record::read<ShellParams>(parameters_json);
//   if (!params) return "Invalid params: " + params.error().text();
//
// Member types: std::string, bool, std::uint32_t, std::uint64_t, std::int64_t, double,
// nlohmann::json (any value, kept whole), std::vector<V>, std::optional<V> and records.
// Numbers must fit the member exactly: an integer for the integer types (a fraction or
// exponent makes a float), any number for double. Messages name u32, u64, i64 and f64 unless
// the field gives its own type name ("usize" for counts).
//
// Nesting is limited to 128 levels, the record itself and skipped members included: the
// 128th opening bracket is refused with "recursion limit exceeded".

#include <nlohmann/json.hpp>

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace common::record {

struct Error {
  std::string message;                                          // e.g. "missing field `command`"
  std::optional<std::pair<std::size_t, std::size_t>> position;  // 1-based line, byte column

  // The message, followed by " at line {} column {}" when read from text.
  std::string text() const;
};

template <class T>
using Result = std::expected<T, Error>;

// Specialised by every record: `NAME` (shown as "struct {NAME}") and `fields()`, a tuple of
// the descriptors below in declaration order.
template <class T>
struct Traits;

enum class Presence {
  required,   // must be given; null refused unless the member type is optional
  defaulted,  // absent takes the default; null is refused like any other wrong type
  optional,   // absent or null is none
};

template <class R, class M>
struct Field {
  std::string_view name;
  M R::*member;
  Presence presence;
  M fallback;                  // value of an absent field
  std::string_view type_name;  // numeric type name in messages; empty: from the type
};

template <class R, class V>
Field<R, V> required(std::string_view name, V R::*member, std::string_view type_name = {}) {
  return {name, member, Presence::required, V{}, type_name};
}

template <class R, class V, class D>
Field<R, V> defaulted(std::string_view name, V R::*member, D&& value, std::string_view type_name = {}) {
  return {name, member, Presence::defaulted, V(std::forward<D>(value)), type_name};
}

template <class R, class V>
Field<R, std::optional<V>> optional(std::string_view name, std::optional<V> R::*member,
                                    std::string_view type_name = {}) {
  return {name, member, Presence::optional, std::nullopt, type_name};
}

// Reads one value of T (a record, a list of records, or any member type) from a whole JSON
// text: leading and trailing white space only.
template <class T>
Result<T> read(std::string_view json_text);

// The same rules applied to an in-memory value; messages have no position.
template <class T, class J>
requires std::same_as<J, nlohmann::json> Result<T> read(const J& value);

// Any JSON value from a whole text (duplicate keys: the last wins), with the reader's syntax
// messages and positions; nesting is limited to 128 levels.
Result<nlohmann::json> parse_value(std::string_view json_text);

}  // namespace common::record

// The templates behind read(), which callers instantiate.
#include "common/detail/record_reader.hpp"
