#pragma once
// UTF-8 helpers for byte strings that came from outside (files, child processes, Chrome).

#include <cstddef>
#include <string>
#include <string_view>

namespace common::utf8 {

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool is_valid(std::string_view bytes);

// The bytes as UTF-8 text, each maximal invalid subpart replaced by one U+FFFD.
std::string decode_lossy(std::string_view bytes);

// Without leading and trailing Unicode white space (the White_Space property).
std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);

// Number of Unicode scalar values in valid UTF-8 text.
std::size_t count_scalars(std::string_view text);

// Appends the UTF-8 form of a scalar value.
void append(std::string& out, char32_t scalar);

}  // namespace common::utf8
