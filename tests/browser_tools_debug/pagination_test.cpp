/*
 * Checks the arithmetic of paginate, which cuts one page out of a list and reports the page as
 * requested, the page size, the total and the page count, and of to_string, which turns that
 * report into a heading.
 */
#include "browser_tools/utils/pagination.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <vector>

namespace {

using browser_tools::utils::pagination::paginate;
using browser_tools::utils::pagination::PaginationInfo;
using browser_tools::utils::pagination::to_string;

// Half-open: range(25, 30) gives 25 to 29. last must not be below first, as the difference becomes
// the vector's size.
std::vector<int> range(int first, int last) {
  std::vector<int> items(last - first);
  std::iota(items.begin(), items.end(), first);
  return items;
}

TEST(Paginate, SelectsThePageAndReportsItAsRequested) {
  struct Case {
    std::uint64_t page, page_size;
    std::vector<int> items;
    std::string display;
  };
  // The page count is rounded up, so 30 items at 8 a page make 4 pages, the last from 24 to 29.
  const std::vector<Case> cases{
      {1, 25, range(0, 25), "Page 1/2 (30 items total)"},
      {2, 25, range(25, 30), "Page 2/2 (30 items total)"},
      {0, 25, range(0, 25), "Page 0/2 (30 items total)"},  // page 0 reads as page 1
      {3, 25, {}, "Page 3/2 (30 items total)"},
      {2, 30, {}, "Page 2/1 (30 items total)"},
      {4, 8, range(24, 30), "Page 4/4 (30 items total)"},
      {UINT64_MAX, UINT64_MAX, {}, "Page 18446744073709551615/1 (30 items total)"},  // no overflow
  };
  const auto all = range(0, 30);
  for (const Case& c : cases) {
    const auto [items, info] = paginate(all, c.page, c.page_size);
    EXPECT_EQ(items, c.items) << c.page << "/" << c.page_size;
    EXPECT_EQ(to_string(info), c.display);
    EXPECT_EQ(info.page_size, c.page_size);
  }
}

TEST(Paginate, EmptyListIsOnePageWhateverThePageSize) {
  for (std::uint64_t page_size : {0, 1, 25}) {
    const auto [items, info] = paginate(std::vector<int>{}, 1, page_size);
    EXPECT_TRUE(items.empty());
    // Size 0 gives one page here but none for a filled list, so emptiness has the first say.
    EXPECT_EQ(info, (PaginationInfo{1, page_size, 0, 1}));
  }
}

TEST(Paginate, PageSizeZeroGivesAnEmptyPageAndNoPages) {
  const auto [items, info] = paginate(range(0, 5), 1, 0);
  EXPECT_TRUE(items.empty());
  EXPECT_EQ(info, (PaginationInfo{1, 0, 5, 0}));
  EXPECT_EQ(to_string(info), "Page 1/0 (5 items total)");
}

}  // namespace
