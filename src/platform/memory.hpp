#pragma once

// Large zero-filled blocks of memory (the transposition table's room), and
// how much physical memory the machine has.
//
// A block is reserved address space whose pages read as zero and cost
// nothing until committed and written, where the platform can do that (a
// mapping without access, or reserved pages on Windows, committed as
// needed). Where it cannot (WebAssembly's one linear memory) a block is real
// memory from the start, and RESERVED_ROOM_IS_CHEAP says so: the table then
// keeps a smaller room.

#include <cstddef>

namespace korvane {

#if defined(__EMSCRIPTEN__)
inline constexpr bool RESERVED_ROOM_IS_CHEAP = false;
#else
inline constexpr bool RESERVED_ROOM_IS_CHEAP = true;
#endif

// A zero-filled block of `bytes` bytes, or nullptr when the platform cannot
// give it. Its first `huge_bytes` may be backed by large pages where the
// platform has them (fewer address-translation misses for random access,
// at a higher cost of first touching a page).
[[nodiscard]] void* allocate_zeroed(std::size_t bytes, std::size_t huge_bytes);

// Makes `bytes` bytes of a block from `start` on ready to be written (they
// read as zero until then; a little more may become ready, up to the end of
// the block at most). A block is only reserved at first, so that the system
// counts against its commit limit just what the table has grown into (under
// Linux's strict accounting, vm.overcommit_memory=2, and on Windows). False
// when the system refuses (the commit limit is reached).
[[nodiscard]] bool commit_zeroed(void* start, std::size_t bytes);

// Makes the first `bytes` bytes of a block, all of them ready to be
// written, read as zero again, without asking for any memory: where the
// platform can, their pages are handed back to the system and read as zero
// when next touched (a quick drop of the pages, Linux), else they are
// written with zeros. The rest of the page holding the last byte may be
// cleared too.
void clear_in_place(void* block, std::size_t bytes);

// Gives back a block from allocate_zeroed of the same size.
void free_zeroed(void* block, std::size_t bytes);

// The same without waiting for it: the block is given back in the
// background where that takes long (a large mapping of small pages).
void free_zeroed_soon(void* block, std::size_t bytes);

// The machine's physical memory in bytes, or 0 where it cannot be known.
[[nodiscard]] std::size_t physical_memory_bytes();

}  // namespace korvane
