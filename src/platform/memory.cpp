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

#include <algorithm>
#include <system_error>
#include <thread>

namespace korvane {

#if defined(__EMSCRIPTEN__)

// WebAssembly has one linear memory and no mappings: a block comes from the
// heap (which grows the memory as needed) and is cleared by hand. Blocks are
// cache-line aligned, as a mapping's pages would be.
void* allocate_zeroed(std::size_t bytes, std::size_t /*huge_bytes*/) {
    constexpr std::size_t ALIGNMENT = 64;
    const std::size_t rounded = (bytes + ALIGNMENT - 1) / ALIGNMENT * ALIGNMENT;
    if (rounded < bytes) return nullptr;
    void* p = std::aligned_alloc(ALIGNMENT, rounded);
    if (p) std::memset(p, 0, rounded);
    return p;
}

// The heap block is real memory already.
bool commit_zeroed(void* /*start*/, std::size_t /*bytes*/) { return true; }

void free_zeroed(void* block, std::size_t /*bytes*/) { std::free(block); }

// Giving back heap memory takes no time.
void free_zeroed_soon(void* block, std::size_t bytes) { free_zeroed(block, bytes); }

// A page cannot learn the machine's memory: the table keeps its own cap.
std::size_t physical_memory_bytes() { return 0; }

#elif defined(_WIN32)

// Reserved private pages, committed as the table grows into them: Windows
// counts committed pages against its commit limit at once, but gives them
// zero-filled and backs them with physical memory only when first touched,
// as an anonymous mapping does.
void* allocate_zeroed(std::size_t bytes, std::size_t /*huge_bytes*/) {
    return VirtualAlloc(nullptr, bytes, MEM_RESERVE, PAGE_READWRITE);
}

bool commit_zeroed(void* start, std::size_t bytes) {
    return VirtualAlloc(start, bytes, MEM_COMMIT, PAGE_READWRITE) != nullptr;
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
// written. Only its first `huge_bytes` ask for transparent huge pages, which
// spare random probes most of their address-translation misses (small pages
// there cost `korvane bench` about 5%). Above that, small pages: the first
// write to a huge page clears 2 MB at once and, where the kernel must first
// compact memory to find one, can wait for milliseconds (measured on a busy
// machine: one in a few of the first writes over 1 ms, none for small
// pages), and a large block touches hundreds of them as it fills. Small
// pages make giving a large block back slow (see free_zeroed_soon).
void* allocate_zeroed(std::size_t bytes, std::size_t huge_bytes) {
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) return nullptr;
#ifdef MADV_HUGEPAGE
    constexpr std::size_t HUGE_PAGE = std::size_t{2} << 20;
    const std::size_t huge = std::min(bytes, huge_bytes) / HUGE_PAGE * HUGE_PAGE;
    if (huge > 0) madvise(p, huge, MADV_HUGEPAGE);
#endif
    return p;
}

// Mapped pages are ready to be written.
bool commit_zeroed(void* /*start*/, std::size_t /*bytes*/) { return true; }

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

#if !defined(__EMSCRIPTEN__)

// Unmapping 800 MB of small pages takes a few hundred milliseconds: a thread
// of its own does it, so the caller (emptying the table for "ucinewgame")
// goes on at once. The block is no longer used by anyone, so nothing waits
// for the thread. Where no thread can be started, the block is given back
// here and now.
void free_zeroed_soon(void* block, std::size_t bytes) {
    if (!block) return;
    try {
        std::thread([block, bytes] { free_zeroed(block, bytes); }).detach();
    } catch (const std::system_error&) {
        free_zeroed(block, bytes);
    }
}

#endif

}  // namespace korvane
