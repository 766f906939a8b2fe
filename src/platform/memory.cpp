#include "platform/memory.hpp"

#if defined(__EMSCRIPTEN__)
#include <cstdlib>
#include <cstring>
#elif defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace korvane {

#if defined(__EMSCRIPTEN__)

// WebAssembly has one linear memory and no mappings: a block comes from the
// heap (which grows the memory as needed) and is cleared by hand. Blocks are
// cache-line aligned, as a mapping's pages would be.
void* allocate_zeroed(std::size_t bytes) {
    constexpr std::size_t ALIGNMENT = 64;
    const std::size_t rounded = (bytes + ALIGNMENT - 1) / ALIGNMENT * ALIGNMENT;
    if (rounded < bytes) return nullptr;
    void* p = std::aligned_alloc(ALIGNMENT, rounded);
    if (p) std::memset(p, 0, rounded);
    return p;
}

void free_zeroed(void* block, std::size_t /*bytes*/) { std::free(block); }

// A page cannot learn the machine's memory: the table keeps its own cap.
std::size_t physical_memory_bytes() { return 0; }

#elif defined(_WIN32)

// Committed private pages: Windows gives them zero-filled and backs them
// with physical memory only when first touched, as an anonymous mapping
// does.
void* allocate_zeroed(std::size_t bytes) {
    return VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void free_zeroed(void* block, std::size_t /*bytes*/) {
    if (block) VirtualFree(block, 0, MEM_RELEASE);
}

std::size_t physical_memory_bytes() {
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof(status);
    if (!GlobalMemoryStatusEx(&status)) return 0;
    return static_cast<std::size_t>(status.ullTotalPhys);
}

#else

// An anonymous private mapping: its pages are zero and cost nothing until
// written. Large mappings ask for transparent huge pages, which spares the
// table's random probes most of their address-translation misses.
void* allocate_zeroed(std::size_t bytes) {
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) return nullptr;
#ifdef MADV_HUGEPAGE
    if (bytes >= (32u << 20)) madvise(p, bytes, MADV_HUGEPAGE);
#endif
    return p;
}

void free_zeroed(void* block, std::size_t bytes) {
    if (block) munmap(block, bytes);
}

std::size_t physical_memory_bytes() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page_size = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || page_size <= 0) return 0;
    return static_cast<std::size_t>(pages) * static_cast<std::size_t>(page_size);
}

#endif

}  // namespace korvane
