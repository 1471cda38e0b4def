#pragma once
// A file's extended attributes (its POSIX ACL among them) given to another file.

#include <expected>
#include <string>

namespace corvane_client::tools {

// Gives the open file `to` exactly the extended attributes of the file at `from`: each of
// `from`'s is set on `to`, and those only `to` has (an ACL inherited from its directory) are
// removed. A file system without extended attributes has none. Failure: errno.
std::expected<void, int> copy_extended_attributes(const std::string& from, int to);

}  // namespace corvane_client::tools
