#include "util/zeroed_memory.hpp"

// One branch per platform; each gets the memory its own way.
#if defined(_WIN32)

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace korvane {

// Committed private pages: Windows gives them zero-filled and backs them
// with physical memory only when first touched, as an anonymous mapping
// does. There is no counterpart to faulting them in at once, so `populate`
// is not used: the table's writes fault the pages in.
void* allocate_zeroed(std::size_t bytes, bool /*populate*/) {
    return VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void free_zeroed(void* block, std::size_t /*bytes*/) {
    if (block) VirtualFree(block, 0, MEM_RELEASE);
}

}  // namespace korvane

#else  // POSIX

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

#endif
