/*
 * Advises the kernel about the pages of large buffers, to use huge pages or to fault them in ahead
 * of use.
 */
#include "common/large_buffer.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace common {

namespace {

// Below this, faulting page by page costs too little to be worth a system call.
constexpr std::size_t WORTH_IT = std::size_t{8} << 20;

void advise_whole_pages(char* data, std::size_t size, int advice) {
  if (size < WORTH_IT) return;
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  // Rounds the start up and the end down, so memory that shares a page with the buffer's edges is
  // left alone. The mask needs a power-of-two page size.
  const auto begin = (reinterpret_cast<std::uintptr_t>(data) + page - 1) & ~(page - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(page - 1);
  if (end <= begin) return;
  ::madvise(reinterpret_cast<void*>(begin), end - begin, advice);
}

}  // namespace

void advise_huge_pages(char* data, std::size_t size) { advise_whole_pages(data, size, MADV_HUGEPAGE); }

void prefault_pages(char* data, std::size_t size) { advise_whole_pages(data, size, MADV_POPULATE_WRITE); }

void prefault_large_buffer(char* data, std::size_t size) {
  // Huge pages are asked for first, because prefaulting already settles which pages back the
  // buffer.
  advise_huge_pages(data, size);
  prefault_pages(data, size);
}

}  // namespace common
