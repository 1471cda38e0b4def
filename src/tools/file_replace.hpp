#pragma once
// Writing a file's whole content so that a failed write never leaves it truncated or half
// written.

#include <expected>
#include <string>
#include <string_view>

namespace corvane_client::tools {

// Makes `content` the whole content of the file at `path`, creating it (mode 0666 before the
// umask) when missing. The kernel resolves the path's links under its own rules, as for any
// open. The content goes to a temporary file beside the file so found, private until written,
// which then takes the old file's owner, extended attributes (its ACL among them) and mode and
// is renamed over it. Where that cannot be done without changing what the path means (not a
// regular file, several hard links, a link to a missing file, a directory without write
// permission, an owner or attribute that cannot be given back), the file is written in place;
// a FIFO or device that is not ready fails with EAGAIN or ENXIO rather than waiting. Failure:
// errno (EINVAL for a path holding a NUL byte, which would name another file).
std::expected<void, int> replace_file_contents(const std::string& path, std::string_view content);

}  // namespace corvane_client::tools
