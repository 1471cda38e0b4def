#include "tools/numbered_lines.hpp"

#include "tools/large_buffer.hpp"

#include <algorithm>
#include <array>
#include <cstring>

namespace corvane_client::tools::file_ops {

namespace {

// Length of each byte inside a JSON string: quote, backslash and control characters escaped,
// everything else (non-ASCII included) as itself.
constexpr std::array<std::uint8_t, 256> kEscapedLength = [] {
  std::array<std::uint8_t, 256> length{};
  for (int b = 0; b < 256; ++b) length[b] = b < 0x20 ? 6 : 1;
  for (char c : {'"', '\\', '\b', '\f', '\n', '\r', '\t'}) length[static_cast<unsigned char>(c)] = 2;
  return length;
}();

char* append(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

char* append_escaped(char* out, const char* p, const char* end) {
  static constexpr char kHex[] = "0123456789abcdef";
  while (p < end) {
    const char* run = p;
    while (p < end && kEscapedLength[static_cast<unsigned char>(*p)] == 1) ++p;
    std::memcpy(out, run, static_cast<std::size_t>(p - run));
    out += p - run;
    if (p == end) break;
    const auto c = static_cast<unsigned char>(*p++);
    *out++ = '\\';
    switch (c) {
      case '"': *out++ = '"'; break;
      case '\\': *out++ = '\\'; break;
      case '\b': *out++ = 'b'; break;
      case '\f': *out++ = 'f'; break;
      case '\n': *out++ = 'n'; break;
      case '\r': *out++ = 'r'; break;
      case '\t': *out++ = 't'; break;
      default:
        out = append(out, "u00");
        *out++ = kHex[c >> 4];
        *out++ = kHex[c & 0xF];
    }
  }
  return out;
}

// `number` in decimal, right-aligned with spaces in `width` characters; longer numbers in full.
char* append_decimal(char* out, std::uint64_t number, int width) {
  char digits[20];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number != 0);
  for (int pad = count; pad < width; ++pad) *out++ = ' ';
  while (count > 0) *out++ = digits[--count];
  return out;
}

// The start of the line after the one at `line`.
const char* next_line(const char* line, const char* text_end) {
  const void* feed = std::memchr(line, '\n', static_cast<std::size_t>(text_end - line));
  return feed ? static_cast<const char*>(feed) + 1 : text_end;
}

std::size_t decimal_digits(std::uint64_t n) {
  std::size_t digits = 1;
  while (n >= 10) n /= 10, ++digits;
  return digits;
}

}  // namespace

std::string numbered_lines_json(std::string_view text, std::uint64_t start_line,
                                std::uint64_t num_lines) {
  const char* const text_end = text.data() + text.size();
  const auto feeds = static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n'));
  const std::uint64_t total = feeds + (!text.empty() && text.back() != '\n' ? 1 : 0);
  const std::uint64_t start = std::min(start_line, total);
  // Written so that no sum can overflow: a window past the end reaches the end.
  const std::uint64_t end = num_lines == 0 || num_lines >= total - start ? total : start + num_lines;

  const char* window_begin = text.data();
  for (std::uint64_t line = 0; line < start; ++line) window_begin = next_line(window_begin, text_end);
  const char* window_end = window_begin;
  for (std::uint64_t line = start; line < end; ++line) window_end = next_line(window_end, text_end);

  // An upper bound: each line feed of the window becomes the escaped separator, a carriage
  // return that ends a line is counted although dropped.
  constexpr std::string_view kHead = "{\"content\":\"";
  constexpr std::string_view kTail = "\",\"total_lines\":";
  std::size_t bound = kHead.size() + kTail.size() + 20 + 1;
  for (const char* p = window_begin; p < window_end; ++p)
    bound += kEscapedLength[static_cast<unsigned char>(*p)];
  bound += (end - start) * (std::max<std::size_t>(6, decimal_digits(end)) + 2);

  std::string json;
  json.resize_and_overwrite(bound, [&](char* const data, std::size_t) {
    prefault_large_buffer(data, bound);
    char* out = append(data, kHead);
    const char* line = window_begin;
    for (std::uint64_t index = start; index < end; ++index) {
      if (index != start) out = append(out, "\\n");
      out = append_decimal(out, index + 1, 6);
      out = append(out, "\\t");
      const char* following = next_line(line, text_end);
      const bool has_feed = following > line && following[-1] == '\n';
      const char* content_end = has_feed ? following - 1 : following;
      if (has_feed && content_end > line && content_end[-1] == '\r') --content_end;
      out = append_escaped(out, line, content_end);
      line = following;
    }
    out = append(out, kTail);
    out = append_decimal(out, total, 0);
    *out++ = '}';
    return static_cast<std::size_t>(out - data);
  });
  return json;
}

}  // namespace corvane_client::tools::file_ops
