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
#include <cstdint>
#include <cstring>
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

void clear_in_place(void* block, std::size_t bytes) { std::memset(block, 0, bytes); }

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

// Decommitting and committing again could be refused at the commit limit:
// the pages are written instead.
void clear_in_place(void* block, std::size_t bytes) { std::memset(block, 0, bytes); }

std::size_t physical_memory_bytes() {
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof(status);
    if (!GlobalMemoryStatusEx(&status)) return 0;
    return static_cast<std::size_t>(status.ullTotalPhys);
}

#else

// An anonymous private mapping, reserved without access and made writable
// (committed) as the table grows into it, as on Windows: under strict
// accounting of committed memory (vm.overcommit_memory=2, where a writable
// private mapping counts in full whatever its flags) a reservation costs
// nothing, and the engine's commit grows with the table instead of counting
// the whole block from the start. Elsewhere the pages of the writable part
// still cost nothing until written (MAP_NORESERVE). A reservation does count
// against the address-space limit (RLIMIT_AS); the table asks for less where
// it cannot have a block (search/table.cpp).
//
// The block starts on a large-page boundary and its length is a whole number
// of large pages, and room is committed in whole large pages, so that the
// writable part can always be backed by large pages. Only its first
// `huge_bytes` ask for transparent huge pages, which spare random probes most
// of their address-translation misses (small pages there cost `korvane
// bench` about 5%). Above that, small pages: the first write to a huge page
// clears 2 MB at once and, where the kernel must first compact memory to find
// one, can wait for milliseconds (measured on a busy machine: one in a few of
// the first writes over 1 ms, none for small pages), and a large block
// touches hundreds of them as it fills. Small pages make giving a large block
// back slow (see free_zeroed_soon).
namespace {

constexpr std::size_t LARGE_PAGE = std::size_t{2} << 20;

constexpr std::uintptr_t round_up(std::uintptr_t value, std::size_t step) { return (value + step - 1) / step * step; }

// The length of the mapping for a block of `bytes`, or 0 when it would not fit
// in the address space.
std::size_t block_length(std::size_t bytes) {
    if (bytes > SIZE_MAX - 2 * LARGE_PAGE) return 0;
    return round_up(bytes, LARGE_PAGE);
}

}  // namespace

void* allocate_zeroed(std::size_t bytes, std::size_t huge_bytes) {
    const std::size_t length = block_length(bytes);
    if (length == 0) return nullptr;
    // One large page more than the block, then the ends cut off so that the
    // block starts on a large-page boundary.
    void* const p = mmap(nullptr, length + LARGE_PAGE, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    const auto first = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t start = round_up(first, LARGE_PAGE);
    if (start > first) munmap(p, start - first);
    munmap(reinterpret_cast<void*>(start + length), LARGE_PAGE - (start - first));
    void* const block = reinterpret_cast<void*>(start);
#ifdef MADV_HUGEPAGE
    const std::size_t huge = std::min(length, huge_bytes) / LARGE_PAGE * LARGE_PAGE;
    if (huge > 0) madvise(block, huge, MADV_HUGEPAGE);
#endif
    return block;
}

// The pages from `start` up to the next large-page boundary at or past
// `start` + `bytes` become writable; within the block, since the block ends
// on such a boundary.
bool commit_zeroed(void* start, std::size_t bytes) {
    if (bytes == 0) return true;
    static const std::size_t page = [] {
        const long size = sysconf(_SC_PAGE_SIZE);
        return size > 0 ? static_cast<std::size_t>(size) : std::size_t{4096};
    }();
    const auto from = reinterpret_cast<std::uintptr_t>(start) / page * page;
    const std::uintptr_t to = round_up(reinterpret_cast<std::uintptr_t>(start) + bytes, LARGE_PAGE);
    return mprotect(reinterpret_cast<void*>(from), to - from, PROT_READ | PROT_WRITE) == 0;
}

void free_zeroed(void* block, std::size_t bytes) {
    if (block) munmap(block, block_length(bytes));
}

// On Linux MADV_DONTNEED drops the pages of a private anonymous mapping, and
// they read as zero when next touched; it needs no memory and keeps the
// pages writable. Elsewhere (where the advice may keep the contents) and
// should the call fail, the pages are written with zeros.
void clear_in_place(void* block, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_DONTNEED)
    if (madvise(block, bytes, MADV_DONTNEED) == 0) return;
#endif
    std::memset(block, 0, bytes);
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
// here and now, and so is a block of less than 64 MB, which goes in well
// under a millisecond: a thread would cost more than it saves, and its stack
// would hold address space that a search thread started next may need
// (under an address-space limit the table is that small).
void free_zeroed_soon(void* block, std::size_t bytes) {
    if (!block) return;
    constexpr std::size_t QUICK_TO_FREE = std::size_t{64} << 20;
    if (bytes < QUICK_TO_FREE) {
        free_zeroed(block, bytes);
        return;
    }
    try {
        std::thread([block, bytes] { free_zeroed(block, bytes); }).detach();
    } catch (const std::system_error&) {
        free_zeroed(block, bytes);
    }
}

#endif

}  // namespace korvane
