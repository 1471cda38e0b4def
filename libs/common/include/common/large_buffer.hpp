#pragma once
#include <cstddef>

namespace common {

// Asks the kernel to back a large, freshly allocated buffer with huge pages and to fault it
// in at once: faulting hundreds of megabytes page by page costs more than the work done in
// them. A hint only; nothing changes when the kernel declines.
void prefault_large_buffer(char* data, std::size_t size);

}  // namespace common
