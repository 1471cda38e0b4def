#include "tools/extended_attributes.hpp"

#include <sys/xattr.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace corvane_client::tools {

namespace {

// What a call that either reports the size it needs (given no buffer) or fills a buffer gives,
// asked again when it grew in between.
template <class Call>
std::expected<std::string, int> fetch(const Call& call) {
  while (true) {
    const ssize_t needed = call(nullptr, 0);
    if (needed < 0) return std::unexpected(errno);
    std::string buffer(static_cast<std::size_t>(needed), '\0');
    // With an empty buffer the call only reports the size again.
    const ssize_t got = needed == 0 ? 0 : call(buffer.data(), buffer.size());
    if (got >= 0) {
      buffer.resize(static_cast<std::size_t>(got));
      return buffer;
    }
    if (errno != ERANGE) return std::unexpected(errno);
  }
}

template <class List>
std::expected<std::vector<std::string>, int> attribute_names(const List& list) {
  auto names = fetch(list);
  if (!names) {
    if (names.error() == ENOTSUP) return std::vector<std::string>{};
    return std::unexpected(names.error());
  }
  std::vector<std::string> split;
  for (std::size_t at = 0; at < names->size(); at += split.back().size() + 1)
    split.emplace_back(names->c_str() + at);
  return split;
}

}  // namespace

std::expected<void, int> copy_extended_attributes(const std::string& from, int to) {
  auto wanted =
      attribute_names([&](char* list, std::size_t size) { return ::listxattr(from.c_str(), list, size); });
  if (!wanted) return std::unexpected(wanted.error());
  auto present = attribute_names([&](char* list, std::size_t size) { return ::flistxattr(to, list, size); });
  if (!present) return std::unexpected(present.error());

  for (const auto& name : *present) {
    if (std::ranges::find(*wanted, name) == wanted->end() && ::fremovexattr(to, name.c_str()) != 0 &&
        errno != ENODATA)
      return std::unexpected(errno);
  }
  for (const auto& name : *wanted) {
    auto value = fetch(
        [&](char* data, std::size_t size) { return ::getxattr(from.c_str(), name.c_str(), data, size); });
    if (!value) {
      if (value.error() == ENODATA) continue;  // removed meanwhile
      return std::unexpected(value.error());
    }
    if (::fsetxattr(to, name.c_str(), value->data(), value->size(), 0) != 0) return std::unexpected(errno);
  }
  return {};
}

}  // namespace corvane_client::tools
