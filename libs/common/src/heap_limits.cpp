/*
 * Tunes glibc malloc to hand large blocks and spare heap back to the system early.
 */
#include "common/heap_limits.hpp"

#include <malloc.h>

namespace common::heap_limits {

void keep_little_free_memory() {
  ::mallopt(M_MMAP_THRESHOLD, 256 << 10);
  ::mallopt(M_TRIM_THRESHOLD, 1 << 20);
}

}  // namespace common::heap_limits
