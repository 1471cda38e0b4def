#include "json_check.hpp"

#include "idle_pool.hpp"
#include "message_text.hpp"

#include <memory>

namespace cdp_client::detail {

namespace ondemand = simdjson::ondemand;

namespace {

// The document's first pass has checked its UTF-8 and control bytes, and found where each string
// ends, so a string is decoded only when it holds an escape.
bool key_is_json(ondemand::field& field) {
  for (const char* at = field.key().raw(); *at != '"'; ++at) {
    if (*at == '\\') {
      std::string_view key;
      return !field.unescaped_key().get(key);
    }
  }
  return true;
}

// A whole message is checked by the DOM reader, which picks the processor's fastest kernel at run
// time: trace data comes in thousands of messages.
using DomParser = std::unique_ptr<simdjson::dom::parser>;

IdlePool<DomParser>& dom_parsers() {
  static auto* shared = new IdlePool<DomParser>(1);  // never destroyed: one may come back during exit
  return *shared;
}

bool is_json_document(const simdjson::padded_string& text) {
  DomParser parser = dom_parsers().take().value_or(nullptr);
  if (!parser) {
    parser = std::make_unique<simdjson::dom::parser>();
    if (parser->allocate(0, MAX_NESTING)) return false;
  }
  simdjson::dom::element root;
  const bool json = !parser->parse(text).get(root);
  const std::size_t capacity = parser->capacity();
  dom_parsers().give_back(std::move(parser), capacity);
  return json;
}

}  // namespace

bool is_null(ondemand::value& value) {
  bool null = false;
  return !value.is_null().get(null) && null;
}

bool is_json(ondemand::value value, int levels) {
  ondemand::json_type type;
  if (value.type().get(type)) return false;
  switch (type) {
    case ondemand::json_type::array: {
      ondemand::array array;
      if (levels == 0 || value.get_array().get(array)) return false;
      for (auto element : array) {
        ondemand::value element_value;
        if (element.get(element_value) || !is_json(element_value, levels - 1)) return false;
      }
      return true;
    }
    case ondemand::json_type::object: {
      ondemand::object object;
      if (levels == 0 || value.get_object().get(object)) return false;
      for (auto field : object) {
        ondemand::value field_value;
        if (field.error() || !key_is_json(field.value_unsafe()) || field.value().get(field_value) ||
            !is_json(field_value, levels - 1))
          return false;
      }
      return true;
    }
    case ondemand::json_type::string: {
      // Taken either way: the on-demand parser would skip a string left unread that a colon
      // follows as a member's key, and with it the text up to the bracket that closes there.
      if (value.raw_json_token().find('\\') == std::string_view::npos) {
        ondemand::raw_json_string text;
        return !value.get_raw_json_string().get(text);
      }
      std::string_view text;
      return !value.get_string().get(text);
    }
    case ondemand::json_type::number: {
      ondemand::number number;
      return !value.get_number().get(number);
    }
    case ondemand::json_type::boolean: {
      bool flag = false;
      return !value.get_bool().get(flag);
    }
    case ondemand::json_type::null: return is_null(value);
  }
  return false;
}

void drop_idle_dom_parsers() { dom_parsers().drop(); }

bool is_json_message(const simdjson::padded_string& message) {
  if (is_json_document(message)) return true;
  const auto repaired = replace_lone_surrogates({message.data(), message.size()});
  return repaired && is_json_document(simdjson::padded_string(*repaired));
}

}  // namespace cdp_client::detail
