#include "ax_nodes_reader.hpp"

#include "json_check.hpp"
#include "message_text.hpp"
#include "parser_pool.hpp"

#include "common/large_buffer.hpp"

#include <algorithm>
#include <bitset>

namespace cdp_client::detail {

namespace ondemand = simdjson::ondemand;

namespace {

// Every reader below returns false on anything the quick path does not take: a value of another
// type, a member given twice, a null where the record reader would refuse one.

bool read_text(ondemand::value value, std::string& out) {
  std::string_view text;
  if (value.get_string().get(text)) return false;
  out = text;
  return true;
}

// Any JSON value, as the record reader keeps it; a null is no value.
bool read_any(ondemand::value value, std::optional<nlohmann::json>& out) {
  ondemand::json_type type;
  if (value.type().get(type)) return false;
  switch (type) {
    case ondemand::json_type::string: {
      std::string_view text;
      if (value.get_string().get(text)) return false;
      out = nlohmann::json(std::string(text));
      return true;
    }
    case ondemand::json_type::boolean: {
      bool flag = false;
      if (value.get_bool().get(flag)) return false;
      out = nlohmann::json(flag);
      return true;
    }
    case ondemand::json_type::null:
      if (!is_null(value)) return false;
      out.reset();
      return true;
    case ondemand::json_type::number: {
      // Rare here: read as the full path reads numbers, which refuses a NUL byte in one.
      std::string_view raw;
      raw = value.raw_json_token();
      auto parsed = parse_message(raw);
      if (parsed.is_discarded()) return false;
      out = std::move(parsed);
      return true;
    }
    default: return false;  // arrays and objects: left to the record reader and its nesting limit
  }
}

// Chrome nests the members passed over a few levels deep; deeper ones are declined, which
// leaves them to the full path and its nesting limit, and keeps the check's recursion short.
constexpr int MAX_UNREAD_LEVELS = 32;

// Calls `member(key, value)` for each member of an object value, refusing a key given twice
// among `keys`.
template <std::size_t N, class Member>
bool read_object(ondemand::value value, const std::array<std::string_view, N>& keys, Member&& member) {
  ondemand::object object;
  if (value.get_object().get(object)) return false;
  std::bitset<N> seen;
  for (auto field : object) {
    std::string_view key;
    if (field.unescaped_key().get(key)) return false;
    ondemand::value field_value;
    if (field.value().get(field_value)) return false;
    const auto known = std::ranges::find(keys, key);
    if (known == keys.end()) {
      if (!is_json(field_value, MAX_UNREAD_LEVELS)) return false;
      continue;
    }
    const auto index = static_cast<std::size_t>(known - keys.begin());
    if (seen.test(index)) return false;
    seen.set(index);
    if (!member(index, field_value)) return false;
  }
  return true;
}

bool read_ax_value(ondemand::value value, AXValue& out) {
  static constexpr std::array<std::string_view, 2> KEYS{"type", "value"};
  bool has_type = false;
  const bool read = read_object(value, KEYS, [&](std::size_t index, ondemand::value member) {
    if (index == 0) return has_type = read_text(member, out.type);
    return read_any(member, out.value);
  });
  return read && has_type;
}

bool read_optional_ax_value(ondemand::value value, std::optional<AXValue>& out) {
  if (is_null(value)) {
    out.reset();
    return true;
  }
  return read_ax_value(value, out.emplace());
}

bool read_property(ondemand::value value, AXProperty& out) {
  static constexpr std::array<std::string_view, 2> KEYS{"name", "value"};
  std::bitset<2> given;
  const bool read = read_object(value, KEYS, [&](std::size_t index, ondemand::value member) {
    given.set(index);
    return index == 0 ? read_text(member, out.name) : read_ax_value(member, out.value);
  });
  return read && given.all();
}

template <class T, class ReadOne>
bool read_elements(ondemand::array& array, std::vector<T>& out, ReadOne&& read_one) {
  for (auto element : array) {
    ondemand::value element_value;
    if (element.get(element_value)) return false;
    if (!read_one(element_value, out.emplace_back())) return false;
  }
  return true;
}

template <class T, class ReadOne>
bool read_list(ondemand::value value, std::vector<T>& out, ReadOne&& read_one) {
  ondemand::array array;
  if (value.get_array().get(array)) return false;
  return read_elements(array, out, read_one);
}

// The same for a long list: counted first, since growing a vector of tens of thousands of
// nodes moves each of them several times over, which takes longer than the count. Room is made
// for no more than `most` elements, so that a list of values too short to be elements cannot
// claim more memory than a list of real ones. Huge pages are asked for the room: page by page,
// faulting in the room of a long list took longer than reading its nodes.
template <class T, class ReadOne>
bool read_long_list(ondemand::value value, std::vector<T>& out, ReadOne&& read_one, std::size_t most) {
  ondemand::array array;
  std::size_t count = 0;
  if (value.get_array().get(array) || array.count_elements().get(count)) return false;
  out.reserve(std::min(count, most));
  common::advise_huge_pages(reinterpret_cast<char*>(out.data()), out.capacity() * sizeof(T));
  return read_elements(array, out, read_one);
}

bool read_node(ondemand::value value, AXNode& node) {
  static constexpr std::array<std::string_view, 10> KEYS{
      "nodeId",   "ignored",          "role",   "name", "description", "value", "properties",
      "childIds", "backendDOMNodeId", "frameId"};
  std::bitset<2> required;
  const bool read = read_object(value, KEYS, [&](std::size_t index, ondemand::value member) -> bool {
    switch (index) {
      case 0: required.set(0); return read_text(member, node.node_id);
      case 1: required.set(1); return !member.get_bool().get(node.ignored);
      case 2: return read_optional_ax_value(member, node.role);
      case 3: return read_optional_ax_value(member, node.name);
      case 4: return read_optional_ax_value(member, node.description);
      case 5: return read_optional_ax_value(member, node.value);
      case 6: return read_list(member, node.properties, read_property);
      case 7: return read_list(member, node.child_ids, read_text);
      case 8: {
        if (is_null(member)) return true;
        std::int64_t id = 0;
        if (member.get_int64().get(id)) return false;
        node.backend_dom_node_id = id;
        return true;
      }
      default: {
        if (is_null(member)) return true;
        return read_text(member, node.frame_id.emplace());
      }
    }
  });
  return read && required.all();
}

}  // namespace

std::optional<std::vector<AXNode>> read_ax_nodes(const simdjson::padded_string& message) {
  BorrowedParser parser;
  ondemand::document document;
  if (parser->iterate(message).get(document)) return std::nullopt;
  ondemand::object top;
  if (document.get_object().get(top)) return std::nullopt;
  std::optional<std::vector<AXNode>> nodes;
  bool result_seen = false;
  for (auto field : top) {
    std::string_view key;
    if (field.unescaped_key().get(key)) return std::nullopt;
    ondemand::value value;
    if (field.value().get(value)) return std::nullopt;
    if (key != "result") {
      if (!is_json(value, MAX_UNREAD_LEVELS)) return std::nullopt;
      continue;
    }
    if (result_seen) return std::nullopt;
    result_seen = true;
    static constexpr std::array<std::string_view, 1> KEYS{"nodes"};
    const bool read = read_object(value, KEYS, [&](std::size_t, ondemand::value list) {
      // The shortest text a node can have.
      constexpr std::string_view SMALLEST_NODE = R"({"nodeId":"","ignored":true})";
      return read_long_list(list, nodes.emplace(), read_node, message.size() / SMALLEST_NODE.size());
    });
    if (!read) return std::nullopt;
  }
  // Nothing may follow the answer but white space.
  const char* after = nullptr;
  if (document.current_location().get(after) != simdjson::OUT_OF_BOUNDS) return std::nullopt;
  return nodes;
}

}  // namespace cdp_client::detail
