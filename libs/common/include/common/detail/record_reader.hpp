/*
 * Fills C++ structs from JSON, taken either straight from text or from a parsed nlohmann::json
 * value, guided by the field list in Traits. Both read overloads start a recursion resolved at
 * compile time: from_text or from_json picks a branch by the target type, and the record branch
 * walks the fields and calls back for each member. The text path passes one TextReader by
 * reference, so its index and remaining depth carry through all nesting; enter must be paired with
 * leave. Errors come back as std::unexpected, and the first one met is the one returned.
 */
#pragma once
// The reader behind common/record.hpp, which includes it after its own declarations: the
// templates that walk a record's fields, and the reader over text they call.

#include "common/json_lexer.hpp"

#include <boost/pfr/core.hpp>
#include <nlohmann/json.hpp>

#include <bitset>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace common::record {
namespace detail {

// Tested before the other kinds in from_text and from_json, so a type with a suitable Traits
// specialization is read field by field. The fields() result is not checked here; listed_fields
// does that.
template <class T>
concept record = requires {
  { Traits<T>::NAME } -> std::convertible_to<std::string_view>;
  Traits<T>::fields();
};

template <class T>
struct is_vector : std::false_type {};
template <class E>
struct is_vector<std::vector<E>> : std::true_type {};
template <class T>
struct is_optional : std::false_type {};
template <class E>
struct is_optional<std::optional<E>> : std::true_type {};

// A JSON number as the reader sees it: a non-negative integer, a negative integer, or a float.
using Number = json_lexer::Number;

// "invalid type: {found}, expected {expected}" and friends (no position).
Error invalid_type(std::string_view found, std::string_view expected);
Error invalid_value(std::string_view found, std::string_view expected);
Error invalid_length(std::size_t length, std::string_view expected);
Error missing_field(std::string_view name);
Error duplicate_field(std::string_view name);
std::string describe(const Number& number);          // "integer `5`", "floating point `1.5`"
std::string describe(const nlohmann::json& value);   // what an in-memory value is, for messages
std::string describe_string(std::string_view text);  // "string \"a\\tb\"", controls escaped
std::string expecting_struct(std::string_view name, std::size_t field_count);

// The empty result doubles as a compile-time mark for an unsupported member type: the readers
// assert that it is not empty before they treat a type as a number.
template <class V>
constexpr std::string_view default_type_name() {
  if constexpr (std::same_as<V, std::uint32_t>)
    return "u32";
  else if constexpr (std::same_as<V, std::uint64_t>)
    return "u64";
  else if constexpr (std::same_as<V, std::int64_t>)
    return "i64";
  else if constexpr (std::same_as<V, double>)
    return "f64";
  else
    return {};
}

// Converts a number to a numeric member type, or says why not.
Result<std::uint32_t> to_u32(const Number& n, std::string_view expected);
Result<std::uint64_t> to_u64(const Number& n, std::string_view expected);
Result<std::int64_t> to_i64(const Number& n, std::string_view expected);
double to_f64(const Number& n);

// The last branch stands for double alone, because both callers first assert that
// default_type_name knows V. It cannot fail, so `expected` goes unused there.
template <class V>
Result<V> from_number(const Number& n, std::string_view expected) {
  if constexpr (std::same_as<V, std::uint32_t>)
    return to_u32(n, expected);
  else if constexpr (std::same_as<V, std::uint64_t>)
    return to_u64(n, expected);
  else if constexpr (std::same_as<V, std::int64_t>)
    return to_i64(n, expected);
  else
    return to_f64(n);
}

// The reader over text. Every "custom" error (type, value, length, field errors) is given the
// position where the value that produced it ended, like the positions of syntax errors.
class TextReader {
 public:
  // Keeps a view, not a copy: the text must outlive the reader.
  explicit TextReader(std::string_view text) : text_(text) {}

  // Skips white space; the next byte, if any, without consuming it.
  std::optional<char> peek_nonspace();
  // Does no bounds check, so call it only after peek_nonspace has returned a byte.
  void eat() { ++index_; }

  Error error(std::string_view message) const;       // at the consumed position
  Error peek_error(std::string_view message) const;  // one byte further, within the text
  Error positioned(Error error) const;               // gives an unpositioned error a place

  // The value at the current place, which must not be what `expected` wants: consumes it
  // (except arrays and objects) and describes it.
  Error invalid_type_here(std::string_view expected);

  Result<std::string> string_value(std::string_view expected);
  Result<bool> bool_value(std::string_view expected);
  Result<Number> number_value(std::string_view expected);
  Result<nlohmann::json> any_value();
  Result<void> ignore_value();
  // For optional members: consumes a null and says so.
  Result<bool> null_value();

  // Opening '[' or '{' with the nesting check; `leave` undoes it.
  Result<void> enter();
  void leave() { ++remaining_depth_; }
  Result<void> end_seq();
  Result<void> end_map();
  Result<void> end();  // only white space may follow the document

  // Sequence and map access: false at the closing bracket (not consumed).
  Result<bool> next_element(bool& first);
  // Three outcomes: an error, an empty optional at the closing brace, or the key. The colon after
  // a key is left for colon() to consume.
  Result<std::optional<std::string>> next_key(bool& first);
  Result<void> colon();

 private:
  Result<void> ident(std::string_view rest);
  // At the sign or first digit.
  Result<json_lexer::NumberText> scan_number(bool converting);
  Result<Number> parse_number();
  Result<void> ignore_number();
  // After the opening quote.
  Result<void> parse_string(std::string& out);
  Result<void> ignore_string();
  Error string_error(json_lexer::StringFault fault, const char* at);
  const char* here() const { return text_.data() + index_; }
  const char* text_end() const { return text_.data() + text_.size(); }
  std::pair<std::size_t, std::size_t> position_of(std::size_t index) const;

  std::string_view text_;
  std::size_t index_ = 0;
  // How many more arrays and objects may be opened inside one another. One reader serves the whole
  // document, so nested records and vectors draw on the same budget.
  int remaining_depth_ = 128;
};

// Declared ahead because the calls are mutual: record_from_text reads members through from_text,
// which hands nested records back to record_from_text.
template <class V>
Result<V> from_text(TextReader& reader, std::string_view type_name);
template <class V>
Result<V> from_json(const nlohmann::json& value, std::string_view type_name);

// The length of R's field list, which must name every member: a member added to the record
// but not to its list fails to compile instead of being left at its default.
template <class R>
consteval std::size_t listed_fields() {
  constexpr std::size_t LISTED = std::tuple_size_v<decltype(Traits<R>::fields())>;
  static_assert(LISTED == boost::pfr::tuple_size_v<R>, "every member of the record needs its field");
  return LISTED;
}

// Using this constant instantiates listed_fields, so whichever reader touches a record type also
// triggers the check of its list length.
template <class R>
constexpr std::size_t FIELD_COUNT = listed_fields<R>();

// Built once per record type: lookups run for every member read.
template <class R>
const auto& fields_of() {
  static const auto fields = Traits<R>::fields();
  return fields;
}

// Copies the fallback, since the field list is shared by every read of the type. It also replaces
// whatever a default member initializer put there.
template <class R, class M>
void set_absent(R& record, const Field<R, M>& field) {
  record.*field.member = field.fallback;
}

// Calls f(field, index) for each field of R.
template <class R, class F>
void for_each_field(F&& f) {
  // The fold visits the fields in list order and cannot stop early, so callbacks that are done
  // must return at once by testing a flag of their own. Each field has its own type, hence the
  // generic lambdas.
  const auto& fields = fields_of<R>();
  [&]<std::size_t... I>(std::index_sequence<I...>) { (f(std::get<I>(fields), I), ...); }
  (std::make_index_sequence<FIELD_COUNT<R>>{});
}

// Reads one field value into the record.
template <class R, class M, class Source, class ReadOne>
Result<void> read_field(R& record, const Field<R, M>& field, Source&& source, ReadOne&& read_one) {
  // M appears in no argument of read_one, so it has to be passed explicitly. On failure the
  // function returns before the assignment and the member keeps its earlier value.
  auto value = read_one.template operator()<M>(std::forward<Source>(source), field.type_name);
  if (!value) return std::unexpected(std::move(value.error()));
  record.*field.member = std::move(*value);
  return {};
}

// Finishes a record read from an object: fields whose bit is unset get their fallback. A required
// field that is absent is an error unless its type is std::optional, which takes the fallback
// instead. With a and b both required and missing, a is reported if it is listed first.
template <class R>
Result<void> fill_absent(R& record, const std::bitset<64>& seen) {
  std::optional<Error> failure;
  for_each_field<R>([&](const auto& field, std::size_t i) {
    if (failure || seen[i]) return;
    if (field.presence == Presence::required &&
        !is_optional<std::remove_cvref_t<decltype(field.fallback)>>::value) {
      failure = missing_field(field.name);
      return;
    }
    set_absent(record, field);
  });
  if (failure) return std::unexpected(std::move(*failure));
  return {};
}

template <class R>
Result<R> record_from_text(TextReader& reader) {
  // The bitset of seen fields holds 64 bits and is indexed without a range check, so a longer list
  // must not compile.
  static_assert(FIELD_COUNT<R> <= 64);
  auto read_one = []<class M>(TextReader& r, std::string_view type_name) {
    return from_text<M>(r, type_name);
  };
  // Only peeked, so that the chosen branch still finds the opening byte, and invalid_type_here can
  // describe the whole value.
  auto peek = reader.peek_nonspace();
  if (!peek) return std::unexpected(reader.peek_error("EOF while parsing a value"));

  R record{};
  Result<void> ret;
  if (*peek == '[') {
    if (auto entered = reader.enter(); !entered) return std::unexpected(entered.error());
    reader.eat();
    bool first = true, ended = false;
    // Elements are matched to fields by position. For fields a (required), b and c (not required)
    // and the text [1], a reads 1, next_element returns false at b, and b and c take their
    // fallbacks.
    for_each_field<R>([&](const auto& field, std::size_t i) {
      if (!ret) return;
      if (!ended) {
        auto more = reader.next_element(first);
        if (!more) {
          ret = std::unexpected(std::move(more.error()));
          return;
        }
        if (*more) {
          ret = read_field(record, field, reader, read_one);
          return;
        }
        // Remembers that the bracket was reached, so next_element is not asked again for the
        // remaining fields. The bracket itself stays for end_seq to consume.
        ended = true;
      }
      // Stricter than the object form: a required std::optional member missing from the end of an
      // array is an error. The length reported is the index of the field, which equals the number
      // of elements read.
      if (field.presence == Presence::required)
        ret = std::unexpected(invalid_length(i, expecting_struct(Traits<R>::NAME, FIELD_COUNT<R>)));
      else
        set_absent(record, field);
    });
    // Runs after a failure as well, so the depth is restored on both paths. The result of end_seq
    // counts only when no earlier error exists, which keeps the first cause.
    reader.leave();
    auto closed = reader.end_seq();
    if (ret && !closed) ret = std::move(closed);
  } else if (*peek == '{') {
    if (auto entered = reader.enter(); !entered) return std::unexpected(entered.error());
    reader.eat();
    std::bitset<64> seen;
    bool first = true;
    while (ret) {
      auto key = reader.next_key(first);
      if (!key) {
        ret = std::unexpected(std::move(key.error()));
        break;
      }
      if (!*key) {
        // Absent fields can be judged only at the closing brace, because members may come in any
        // order.
        ret = fill_absent(record, seen);
        break;
      }
      bool known = false;
      for_each_field<R>([&](const auto& field, std::size_t i) {
        if (known || field.name != **key) return;
        // Set before anything can fail, so that a known key with a bad value is not taken for an
        // unknown one below, where ret would be overwritten.
        known = true;
        // For {"a":1,"a":2} the second key finds its bit set and fails before its value is read.
        // Repeated unknown keys are not noticed.
        if (seen[i]) {
          ret = std::unexpected(duplicate_field(field.name));
          return;
        }
        seen[i] = true;
        if (auto c = reader.colon(); !c) {
          ret = std::move(c);
          return;
        }
        ret = read_field(record, field, reader, read_one);
      });
      if (!known) {
        // An unknown key is no error, but its value must still be consumed to bring the reader to
        // the next member.
        if (auto c = reader.colon(); !c)
          ret = std::move(c);
        else
          ret = reader.ignore_value();
      }
    }
    reader.leave();
    auto closed = reader.end_map();
    if (ret && !closed) ret = std::move(closed);
  } else {
    return std::unexpected(reader.invalid_type_here("struct " + std::string(Traits<R>::NAME)));
  }
  // Length, missing and duplicate field errors are built without a position and get one here; an
  // error that a nested value has already placed keeps its own.
  if (!ret) return std::unexpected(reader.positioned(std::move(ret.error())));
  return record;
}

// Follows the same rules as record_from_text, but on a parsed value: there is no depth to track
// and no position to add.
template <class R>
Result<R> record_from_json(const nlohmann::json& value) {
  static_assert(FIELD_COUNT<R> <= 64);
  auto read_one = []<class M>(const nlohmann::json& v, std::string_view type_name) {
    return from_json<M>(v, type_name);
  };
  R record{};
  Result<void> ret;
  if (value.is_array()) {
    for_each_field<R>([&](const auto& field, std::size_t i) {
      if (!ret) return;
      if (i < value.size())
        ret = read_field(record, field, value[i], read_one);
      else if (field.presence == Presence::required)
        ret = std::unexpected(invalid_length(i, expecting_struct(Traits<R>::NAME, FIELD_COUNT<R>)));
      else
        set_absent(record, field);
    });
    // Checked after the fields, so a bad element is reported before a surplus one. With 3 fields
    // and 5 elements, three are read and the error then gives length 5.
    if (ret && value.size() > FIELD_COUNT<R>)
      ret = std::unexpected(invalid_length(value.size(), "fewer elements in array"));
  } else if (value.is_object()) {
    std::bitset<64> seen;
    // Walks the object's members in key order, so of two bad values the one with the lower key is
    // reported, whatever the field list says. Unknown keys match no field and are passed over. No
    // duplicate check is needed, as the object holds each key once.
    for (auto it = value.begin(); ret && it != value.end(); ++it) {
      for_each_field<R>([&](const auto& field, std::size_t i) {
        if (!ret || field.name != it.key()) return;
        seen[i] = true;
        ret = read_field(record, field, it.value(), read_one);
      });
    }
    if (ret) ret = fill_absent(record, seen);
  } else {
    return std::unexpected(invalid_type(describe(value), "struct " + std::string(Traits<R>::NAME)));
  }
  if (!ret) return std::unexpected(std::move(ret.error()));
  return record;
}

// The type name travels unchanged through optionals and vectors, so a name given for a field also
// appears in errors about the numbers inside it. Nested records take names from their own fields
// instead.
template <class V>
Result<V> from_text(TextReader& reader, std::string_view type_name) {
  if constexpr (record<V>) {
    return record_from_text<V>(reader);
  } else if constexpr (is_optional<V>::value) {
    auto null = reader.null_value();
    if (!null) return std::unexpected(std::move(null.error()));
    // A null yields an empty optional, not the field's fallback, which is used only when the
    // member is absent.
    if (*null) return V{};
    auto inner = from_text<typename V::value_type>(reader, type_name);
    if (!inner) return std::unexpected(std::move(inner.error()));
    return V{std::move(*inner)};
  } else if constexpr (is_vector<V>::value) {
    auto peek = reader.peek_nonspace();
    if (!peek) return std::unexpected(reader.peek_error("EOF while parsing a value"));
    if (*peek != '[') return std::unexpected(reader.invalid_type_here("a sequence"));
    if (auto entered = reader.enter(); !entered) return std::unexpected(entered.error());
    reader.eat();
    V items;
    Result<void> ret;
    bool first = true;
    while (true) {
      auto more = reader.next_element(first);
      if (!more) {
        ret = std::unexpected(std::move(more.error()));
        break;
      }
      if (!*more) break;
      auto item = from_text<typename V::value_type>(reader, type_name);
      if (!item) {
        ret = std::unexpected(std::move(item.error()));
        // Leaves the loop rather than the function, so that leave and the closing step below still
        // run.
        break;
      }
      items.push_back(std::move(*item));
    }
    reader.leave();
    auto closed = reader.end_seq();
    if (ret && !closed) ret = std::move(closed);
    if (!ret) return std::unexpected(reader.positioned(std::move(ret.error())));
    return items;
  } else if constexpr (std::same_as<V, std::string>) {
    return reader.string_value("a string");
  } else if constexpr (std::same_as<V, bool>) {
    return reader.bool_value("a boolean");
  } else if constexpr (std::same_as<V, nlohmann::json>) {
    return reader.any_value();
  } else {
    // Depends on V, so it fires only when a member of an unsupported type is actually
    // instantiated.
    static_assert(!default_type_name<V>().empty(), "unsupported member type");
    const auto expected = type_name.empty() ? default_type_name<V>() : type_name;
    auto number = reader.number_value(expected);
    if (!number) return std::unexpected(std::move(number.error()));
    auto converted = from_number<V>(*number, expected);
    // The conversion sees just the number, not the text, so its range and type errors have to be
    // given their place here, after the number was consumed.
    if (!converted) return std::unexpected(reader.positioned(std::move(converted.error())));
    return converted;
  }
}

// Empty when the value is not a number, which from_json turns into an invalid type error.
std::optional<Number> json_number(const nlohmann::json& value);

template <class V>
Result<V> from_json(const nlohmann::json& value, std::string_view type_name) {
  if constexpr (record<V>) {
    return record_from_json<V>(value);
  } else if constexpr (is_optional<V>::value) {
    if (value.is_null()) return V{};
    auto inner = from_json<typename V::value_type>(value, type_name);
    if (!inner) return std::unexpected(std::move(inner.error()));
    return V{std::move(*inner)};
  } else if constexpr (is_vector<V>::value) {
    if (!value.is_array()) return std::unexpected(invalid_type(describe(value), "a sequence"));
    V items;
    items.reserve(value.size());
    for (const auto& element : value) {
      auto item = from_json<typename V::value_type>(element, type_name);
      if (!item) return std::unexpected(std::move(item.error()));
      items.push_back(std::move(*item));
    }
    return items;
  } else if constexpr (std::same_as<V, std::string>) {
    if (!value.is_string()) return std::unexpected(invalid_type(describe(value), "a string"));
    return value.get_ref<const std::string&>();
  } else if constexpr (std::same_as<V, bool>) {
    if (!value.is_boolean()) return std::unexpected(invalid_type(describe(value), "a boolean"));
    return value.get<bool>();
  } else if constexpr (std::same_as<V, nlohmann::json>) {
    // Copied as it is, null included; within a std::optional, null is caught earlier and gives an
    // empty optional.
    return value;
  } else {
    static_assert(!default_type_name<V>().empty(), "unsupported member type");
    const auto expected = type_name.empty() ? default_type_name<V>() : type_name;
    auto number = json_number(value);
    if (!number) return std::unexpected(invalid_type(describe(value), expected));
    return from_number<V>(*number, expected);
  }
}

}  // namespace detail

template <class T>
Result<T> read(std::string_view json_text) {
  detail::TextReader reader(json_text);
  auto value = detail::from_text<T>(reader, {});
  if (!value) return value;
  // Runs only after a successful read, so an error inside the value takes precedence over text
  // that follows it.
  if (auto end = reader.end(); !end) return std::unexpected(std::move(end.error()));
  return value;
}

// J is deduced and must be exactly nlohmann::json. A plain json parameter would also accept
// strings by implicit conversion and compete with the text overload for a string literal.
template <class T, class J>
requires std::same_as<J, nlohmann::json> Result<T> read(const J& value) {
  return detail::from_json<T>(value, {});
}

}  // namespace common::record
