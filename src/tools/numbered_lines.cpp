#include "tools/numbered_lines.hpp"

#include "common/json_escape.hpp"
#include "common/json_lexer.hpp"
#include "common/large_buffer.hpp"

#include <algorithm>
#include <cstring>

namespace corvane_client::tools::file_ops {

namespace {

using common::json::ESCAPED_LENGTH;
using common::json::write_escape;
using common::json_lexer::plain_run_end;

char* append(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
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

std::optional<std::string> numbered_lines_json(std::string_view text, std::uint64_t start_line,
                                               std::uint64_t num_lines, std::size_t max_size) {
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

  // An upper bound: a carriage return that ends a line is counted although dropped, and each
  // line feed as its escape, which is the size of the separator that replaces it.
  constexpr std::string_view HEAD = "{\"content\":\"";
  constexpr std::string_view TAIL = "\",\"total_lines\":";
  std::size_t bound =
      HEAD.size() + TAIL.size() + 20 + 1 + static_cast<std::size_t>(window_end - window_begin);
  for (const char* p = plain_run_end(window_begin, window_end); p < window_end;
       p = plain_run_end(p + 1, window_end))
    bound += ESCAPED_LENGTH[static_cast<unsigned char>(*p)] - 1;
  bound += (end - start) * (std::max<std::size_t>(6, decimal_digits(end)) + 2);
  if (bound > max_size) return std::nullopt;

  std::string json;
  json.resize_and_overwrite(bound, [&](char* const data, std::size_t) {
    common::prefault_large_buffer(data, bound);
    char* out = append(data, HEAD);
    std::uint64_t line = start;
    const auto begin_line = [&] {
      out = append_decimal(out, line + 1, 6);
      out = append(out, "\\t");
    };
    if (line < end) begin_line();
    for (const char* p = window_begin; p < window_end;) {
      const char* special = plain_run_end(p, window_end);
      std::memcpy(out, p, static_cast<std::size_t>(special - p));
      out += special - p;
      if (special == window_end) break;
      p = special + 1;
      if (*special == '\r' && p < window_end && *p == '\n') continue;  // part of the line ending
      if (*special != '\n') {
        out = write_escape(out, static_cast<unsigned char>(*special));
      } else if (++line < end) {
        out = append(out, "\\n");
        begin_line();
      }
    }
    out = append(out, TAIL);
    out = append_decimal(out, total, 0);
    *out++ = '}';
    return static_cast<std::size_t>(out - data);
  });
  return json;
}

}  // namespace corvane_client::tools::file_ops
