#pragma once

// Large zero-filled blocks of memory for the transposition table.
//
// A block is reserved address space whose pages read as zero and cost
// nothing until written, where the platform can do that (an anonymous
// mapping). This file is the one place that knows how each platform gets
// such memory, and so how large a table it can afford to reserve.

#include <cstddef>

namespace korvane {

// Entries a transposition table reserves when it is created, and the most it
// grows to. Where a reservation is untouched address space, the table
// reserves room for 10 million entries and may grow to 40 million. In
// WebAssembly a block is real, zero-filled memory from the moment it is
// taken, and the whole program must fit in what a phone's browser gives a
// page: the table starts with room for 1 million entries (20 MB) and
// doubles its block as it fills, up to 4 million entries (80 MB; with the
// blocks given back on the way, the heap stays under 160 MB).
#if defined(__EMSCRIPTEN__)
inline constexpr std::size_t TABLE_RESERVED_ENTRIES = 1'000'000;
inline constexpr std::size_t TABLE_MAX_ENTRIES = 4'000'000;
#else
inline constexpr std::size_t TABLE_RESERVED_ENTRIES = 10'000'000;
inline constexpr std::size_t TABLE_MAX_ENTRIES = 40'000'000;
#endif

// A zero-filled block of `bytes` bytes, or nullptr when the platform cannot
// give it. With `populate` the pages are faulted in at once (faster when the
// whole block is about to be written).
[[nodiscard]] void* allocate_zeroed(std::size_t bytes, bool populate);

// Gives back a block from allocate_zeroed of the same size.
void free_zeroed(void* block, std::size_t bytes);

}  // namespace korvane
