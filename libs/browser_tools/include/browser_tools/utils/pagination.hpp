#pragma once
// 1-based paging of the list tools.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace browser_tools::utils::pagination {

struct PaginationInfo {
  std::uint64_t page = 0;       // as requested: 0 stays 0
  std::uint64_t page_size = 0;  // as requested
  std::uint64_t total_items = 0;
  std::uint64_t total_pages = 0;  // 1 for an empty list; 0 when a page holds no items
  bool operator==(const PaginationInfo&) const = default;
};

// "Page {}/{} ({} items total)".
std::string to_string(const PaginationInfo& info);

// Where a page lies in a list of `total_items`: its items are [first, first + count).
struct PageWindow {
  std::size_t first = 0;
  std::size_t count = 0;
  PaginationInfo info;
};

// A page of 0 counts as page 1. A first index past the end (overflow included) gives an
// empty page. A page size of 0 gives an empty page and 0 pages for a non-empty list.
PageWindow page_window(std::size_t total_items, std::uint64_t page, std::uint64_t page_size);

template <class T>
std::pair<std::vector<T>, PaginationInfo> paginate(const std::vector<T>& items, std::uint64_t page,
                                                   std::uint64_t page_size) {
  const PageWindow window = page_window(items.size(), page, page_size);
  auto first = items.begin() + static_cast<std::ptrdiff_t>(window.first);
  return {std::vector<T>(first, first + static_cast<std::ptrdiff_t>(window.count)), window.info};
}

}  // namespace browser_tools::utils::pagination
