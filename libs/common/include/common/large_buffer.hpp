#pragma once
#include <cstddef>

namespace common {

// Asks the kernel to back a large, freshly allocated buffer with huge pages and to fault it
// in at once: faulting hundreds of megabytes page by page costs more than the work done in
// them. A hint only; nothing changes when the kernel declines.
void prefault_large_buffer(char* data, std::size_t size);

// The same in two steps, for a buffer sized by a bound but filled a piece at a time: huge
// pages asked for the whole buffer without faulting anything in, then each piece faulted in
// just before it is filled.
void advise_huge_pages(char* data, std::size_t size);
void prefault_pages(char* data, std::size_t size);

}  // namespace common
