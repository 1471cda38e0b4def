#pragma once
// Text inside a JSON string as every writer here puts it: the quote, the backslash and control
// bytes escaped (the short form where JSON has one, else "\u00" and two lower-case hex digits),
// every other byte, non-ASCII included, as itself. json_lexer::plain_run_end finds the bytes to
// escape. Inline: the file tools escape files of hundreds of megabytes.

#include <array>
#include <cstdint>

namespace common::json {

// How many bytes each byte takes inside a JSON string.
inline constexpr std::array<std::uint8_t, 256> ESCAPED_LENGTH = [] {
  std::array<std::uint8_t, 256> length{};
  for (int b = 0; b < 256; ++b) length[b] = b < 0x20 ? 6 : 1;
  for (char c : {'"', '\\', '\b', '\f', '\n', '\r', '\t'}) length[static_cast<unsigned char>(c)] = 2;
  return length;
}();

// Writes the escape of `c`, a byte that takes one, at `out`; returns the end of what it wrote.
inline char* write_escape(char* out, unsigned char c) {
  static constexpr char HEX[] = "0123456789abcdef";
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
      *out++ = 'u';
      *out++ = '0';
      *out++ = '0';
      *out++ = HEX[c >> 4];
      *out++ = HEX[c & 0xF];
  }
  return out;
}

}  // namespace common::json
