#pragma once
// The output of "file_read", built in one pass into one pre-sized buffer: files of hundreds of
// megabytes are read whole.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane_client::tools::file_ops {

// {"content": the lines of the window, each as "{:>6}\t{}" with its 1-based number, joined by
// line feeds, "total_lines": the number of lines of `text`} as compact JSON text. Lines end at
// a line feed, with a carriage return just before it; the window skips `start_line` lines and
// holds `num_lines` of them (0: to the end). Nothing when the output could be longer than
// `max_size` bytes (escaping can make it several times as long as `text`).
std::optional<std::string> numbered_lines_json(std::string_view text, std::uint64_t start_line,
                                               std::uint64_t num_lines, std::size_t max_size);

}  // namespace corvane_client::tools::file_ops
