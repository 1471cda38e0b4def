/*
 * Turns a page number counted from 1 into the range of items to show, with page 0 giving the same
 * range as page 1. For 45 items, page 3 and size 20 it finds 3 pages, first 40 and count 5.
 */
#include "browser_tools/utils/pagination.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace browser_tools::utils::pagination {

std::string to_string(const PaginationInfo& info) {
  return fmt::format("Page {}/{} ({} items total)", info.page, info.total_pages, info.total_items);
}

PageWindow page_window(std::size_t total_items, std::uint64_t page, std::uint64_t page_size) {
  PageWindow window;
  window.info = {page, page_size, total_items, 1};
  if (total_items > 0) {
    // No page can hold an item when pages hold none.
    window.info.total_pages = page_size == 0 ? 0 : (total_items - 1) / page_size + 1;
  }
  std::uint64_t first = 0;
  // A huge page number could wrap around to a valid offset, so overflow counts as past the end.
  if (__builtin_mul_overflow(std::max<std::uint64_t>(page, 1) - 1, page_size, &first) ||
      first >= total_items) {
    window.first = total_items;
    return window;
  }
  window.first = first;
  window.count = std::min<std::uint64_t>(page_size, total_items - first);
  return window;
}

}  // namespace browser_tools::utils::pagination
