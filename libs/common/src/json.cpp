/*
 * Turns a nlohmann JSON value into compact text, with no spaces between tokens. write_compact()
 * owns the output string and write_value() appends to it, calling itself for nested arrays and
 * objects. Invalid UTF-8 and binary values stop the walk with an error, which passes up through
 * each level, and the partial text is dropped. float_text() lays out floats for the writer and can
 * also be called by itself.
 */
#include "common/json.hpp"

#include "common/json_escape.hpp"
#include "common/json_lexer.hpp"
#include "common/utf8.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <string_view>

namespace common::json {
namespace {

// Copies runs of plain characters whole and escapes the single byte that ends each run. The loop
// leaves only after a run has reached the end, so empty text still gets both quotes.
void write_string(std::string& out, std::string_view text) {
  const char* p = text.data();
  const char* const end = p + text.size();
  out.push_back('"');
  for (;;) {
    const char* stop = json_lexer::plain_run_end(p, end);
    out.append(p, stop);
    if (stop == end) break;
    char escape[6];
    out.append(escape, write_escape(escape, static_cast<unsigned char>(*stop)));
    p = stop + 1;
  }
  out.push_back('"');
}

std::expected<void, std::string> write_value(std::string& out, const nlohmann::json& value) {
  using Type = nlohmann::json::value_t;
  switch (value.type()) {
    case Type::null:
    // A discarded value, which nlohmann uses for a failed parse, is written like null.
    case Type::discarded: out.append("null"); return {};
    case Type::boolean: out.append(value.get<bool>() ? "true" : "false"); return {};
    case Type::number_integer:
      fmt::format_to(std::back_inserter(out), "{}", value.get<std::int64_t>());
      return {};
    case Type::number_unsigned:
      fmt::format_to(std::back_inserter(out), "{}", value.get<std::uint64_t>());
      return {};
    case Type::number_float: {
      const double f = value.get<double>();
      // JSON has no spelling for NaN or infinity, so they become null here and never reach
      // float_text().
      out.append(std::isfinite(f) ? float_text(f) : "null");
      return {};
    }
    case Type::string: {
      const auto& text = value.get_ref<const std::string&>();
      if (!utf8::is_valid(text)) return std::unexpected("string is not valid UTF-8");
      write_string(out, text);
      return {};
    }
    case Type::array: {
      out.push_back('[');
      bool first = true;
      for (const auto& element : value) {
        if (!first) out.push_back(',');
        first = false;
        // On failure `out` keeps what was written so far; the caller must not use it.
        if (auto written = write_value(out, element); !written) return written;
      }
      out.push_back(']');
      return {};
    }
    case Type::object: {
      out.push_back('{');
      bool first = true;
      for (const auto& [key, member] : value.items()) {
        if (!first) out.push_back(',');
        first = false;
        if (!utf8::is_valid(key)) return std::unexpected("key is not valid UTF-8");
        write_string(out, key);
        out.push_back(':');
        if (auto written = write_value(out, member); !written) return written;
      }
      out.push_back('}');
      return {};
    }
    case Type::binary: break;
  }
  return std::unexpected("binary values cannot be written as JSON");
}

}  // namespace

std::expected<std::string, std::string> write_compact(const nlohmann::json& value) {
  std::string out;
  if (auto written = write_value(out, value); !written) return std::unexpected(written.error());
  return out;
}

std::string float_text(double value) {
  if (!std::isfinite(value)) return std::isnan(value) ? "NaN" : (value < 0 ? "-inf" : "inf");
  // Zero is handled apart because signbit is what keeps `-0.0` distinct from `0.0`.
  if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";
  // Shortest round-trip digits in scientific form, then laid out the way the JSON writer does.
  char buf[32];
  const auto end = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific).ptr;
  std::string_view sci(buf, static_cast<std::size_t>(end - buf));
  std::string out;
  if (sci.front() == '-') {
    out.push_back('-');
    sci.remove_prefix(1);
  }
  const auto e = sci.find('e');
  // The digits without the point: `1.25e+01` gives `125`, and the place of the point is worked out
  // again from the exponent.
  std::string digits;
  for (char c : sci.substr(0, e)) {
    if (c != '.') digits.push_back(c);
  }
  int exponent = 0;
  auto exp_text = sci.substr(e + 1);
  // from_chars accepts a minus sign but not a plus sign, so the plus has to go first.
  if (exp_text.front() == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);

  const int length = static_cast<int>(digits.size());
  const int kk = exponent + 1;  // 10^(kk-1) <= |value| < 10^kk
  // Whole numbers of up to 16 digits are padded with zeros: 1500 has digits `15` and kk 4, giving
  // `1500.0`. For 12.5, kk is 2 and the point falls inside the digits. For 0.00125, kk is -2, so
  // two zeros follow `0.`. Outside these ranges the exponent form is used: 1e16 has kk 17 and
  // stays `1e16`.
  if (kk >= length && kk <= 16) {
    out += digits;
    out.append(static_cast<std::size_t>(kk - length), '0');
    out += ".0";
  } else if (kk > 0 && kk <= 16) {
    out += digits.substr(0, static_cast<std::size_t>(kk));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(kk));
  } else if (kk > -5 && kk <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-kk), '0');
    out += digits;
  } else {
    out += digits[0];
    // A single digit gets no point, so the result is `1e-6` and not `1.e-6`.
    if (length > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += 'e';
    out += std::to_string(kk - 1);
  }
  return out;
}

}  // namespace common::json
