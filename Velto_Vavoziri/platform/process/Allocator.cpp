#include "platform/process/Allocator.h"

#include <malloc.h>

namespace vv {

void keepFreedMemoryForReuse() {
    // Fixed thresholds also end the library's own adjustment of them.
    ::mallopt(M_TRIM_THRESHOLD, int(kKeptFreeBytes));
    ::mallopt(M_MMAP_THRESHOLD, int(kMappedBytes));
    ::mallopt(M_ARENA_MAX, kHeaps);
}

void giveBackFreedMemory() {
    ::malloc_trim(0);
}

} // namespace vv
