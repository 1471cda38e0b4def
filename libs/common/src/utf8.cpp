/*
 * Checks, repairs, trims and counts UTF-8 text held as raw bytes. Validation, lossy decoding and
 * both trims measure sequences with one shared scanner, so they agree on what is well formed.
 * Trimming stops at a malformed sequence instead of cutting into it, and its results are views
 * into the caller's bytes.
 */
#include "common/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace common::utf8 {
namespace {

// Length of the well-formed sequence starting at `i`, or 0 and the length of its maximal
// invalid subpart (at least 1) in `invalid`.
std::size_t sequence_length(std::string_view s, std::size_t i, std::size_t& invalid) {
  // Past the end this gives -1, which fails the checks on second and later bytes, so a truncated
  // sequence is invalid. Callers must keep `i` itself inside the text, since a lead of -1 would
  // pass as ASCII.
  auto byte = [&](std::size_t k) -> int {
    return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : -1;
  };
  auto continuation = [](int b) { return b >= 0x80 && b <= 0xBF; };
  const int lead = byte(0);
  if (lead < 0x80) return 1;
  int width, low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF)
    width = 2;
  else if (lead >= 0xE0 && lead <= 0xEF)
    width = 3;
  else if (lead >= 0xF0 && lead <= 0xF4)
    width = 4;
  else {
    invalid = 1;
    return 0;
  }
  // Four leads narrow the second byte's range: E0 and F0 would otherwise admit overlong forms, ED
  // surrogates, and F4 values above U+10FFFF.
  if (lead == 0xE0) low = 0xA0;
  if (lead == 0xED) high = 0x9F;
  if (lead == 0xF0) low = 0x90;
  if (lead == 0xF4) high = 0x8F;
  const int second = byte(1);
  if (second < low || second > high) {
    invalid = 1;
    return 0;
  }
  for (int k = 2; k < width; ++k) {
    if (!continuation(byte(k))) {
      // In E2 82 41 the byte at k = 2 fails, so `invalid` is 2: decode_lossy writes one U+FFFD and
      // goes on at 41.
      invalid = k;
      return 0;
    }
  }
  return width;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

bool is_valid(std::string_view bytes) {
  constexpr std::uint64_t HIGH_BITS = 0x8080808080808080u;
  const std::size_t size = bytes.size();
  std::size_t invalid = 0;
  for (std::size_t i = 0; i < size;) {
    // ASCII a block of four words at a time: no multi-byte sequence holds an ASCII byte.
    for (std::uint64_t w[4]; i + sizeof w <= size; i += sizeof w) {
      std::memcpy(w, bytes.data() + i, sizeof w);
      if ((w[0] | w[1] | w[2] | w[3]) & HIGH_BITS) break;
    }
    while (i < size && static_cast<unsigned char>(bytes[i]) < 0x80) ++i;
    while (i < size && static_cast<unsigned char>(bytes[i]) >= 0x80) {
      const std::size_t n = sequence_length(bytes, i, invalid);
      if (n == 0) return false;
      i += n;
    }
  }
  return true;
}

std::string decode_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t run = 0;  // start of the pending valid run
  std::size_t invalid = 0;
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t n = sequence_length(bytes, i, invalid);
    if (n != 0) {
      i += n;
      continue;
    }
    out.append(bytes.substr(run, i - run));
    out.append("\xEF\xBF\xBD");
    i += invalid;
    run = i;
  }
  out.append(bytes.substr(run));
  return out;
}

std::string_view trim_start(std::string_view text) {
  std::size_t invalid = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t n = sequence_length(text, i, invalid);
    std::size_t next = i;
    if (n == 0 || !is_white_space(next_scalar(text, next))) break;
    i = next;
  }
  return text.substr(i);
}

std::string_view trim_end(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0) {
    std::size_t start = end - 1;
    while (start > 0 && end - start < 4 && is_continuation(text[start])) --start;
    std::size_t invalid = 0;
    const std::size_t n = sequence_length(text, start, invalid);
    std::size_t next = start;
    // For 61 C2 A0, `start` backs up from A0 to C2 and the length 2 matches. A stray continuation
    // byte after a complete sequence makes the lengths differ, which ends the trimming.
    if (n != end - start || !is_white_space(next_scalar(text, next))) break;
    end = start;
  }
  return text.substr(0, end);
}

std::string_view trim(std::string_view text) { return trim_end(trim_start(text)); }

// Counts the bytes that are not continuations, which is the number of scalars when the text is
// well formed; a stray 80 adds nothing.
std::size_t count_scalars(std::string_view text) {
  std::size_t count = 0;
  for (char c : text) count += !is_continuation(c);
  return count;
}

}  // namespace common::utf8
