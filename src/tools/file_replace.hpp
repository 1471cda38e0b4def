#pragma once
// Writing a file's whole content so that a failed write never leaves it truncated or half
// written.

#include <expected>
#include <string>
#include <string_view>

namespace corvane_client::tools {

// Makes `content` the whole content of the file at `path`, creating it (mode 0666 before the
// umask) when missing. The content goes to a temporary file beside the target (the final
// target of a symbolic link), which takes the old file's mode and owner and is renamed over
// it. Where that cannot be done without changing what the path means (not a regular file,
// several hard links, a directory without write permission, an owner that cannot be kept),
// the file is written in place. Failure: errno (EINVAL for a path holding a NUL byte, which
// would name another file).
std::expected<void, int> replace_file_contents(const std::string& path, std::string_view content);

}  // namespace corvane_client::tools
