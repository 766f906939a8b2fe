#include "util/zeroed_memory.hpp"

#include <sys/mman.h>

namespace korvane {

// An anonymous private mapping: its pages are zero and cost nothing until
// written. Large mappings ask for transparent huge pages, which spares the
// table's random probes most of their address-translation misses.
void* allocate_zeroed(std::size_t bytes, bool populate) {
    const int flags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | (populate ? MAP_POPULATE : 0);
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, flags, -1, 0);
    if (p == MAP_FAILED) return nullptr;
#ifdef MADV_HUGEPAGE
    if (bytes >= (32u << 20)) madvise(p, bytes, MADV_HUGEPAGE);
#endif
    return p;
}

void free_zeroed(void* block, std::size_t bytes) {
    if (block) munmap(block, bytes);
}

}  // namespace korvane
