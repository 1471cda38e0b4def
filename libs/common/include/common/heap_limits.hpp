#pragma once
// How much freed memory the process's allocator keeps for reuse.

namespace common::heap_limits {

// glibc raises its thresholds each time a large block is freed: blocks up to that size then come
// from the thread's arena, and up to twice that size stays free at the top of every arena, where
// malloc_trim does not reach it, so large DevTools answers left every worker's arena holding
// memory it never gave back. Fixed thresholds keep blocks of 256 KiB and more in their own
// mappings, unmapped when freed, and let an arena keep at most 1 MiB free at its top. Call once,
// at the start of the program.
void keep_little_free_memory();

}  // namespace common::heap_limits
