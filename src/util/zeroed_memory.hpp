#pragma once

// Large zero-filled blocks of memory for the transposition table.
//
// A block is reserved address space whose pages read as zero and cost
// nothing until written, where the platform can do that (an anonymous
// mapping). This file is the one place that knows how each platform gets
// such memory.

#include <cstddef>

namespace korvane {

// A zero-filled block of `bytes` bytes, or nullptr when the platform cannot
// give it. With `populate` the pages are faulted in at once (faster when the
// whole block is about to be written).
[[nodiscard]] void* allocate_zeroed(std::size_t bytes, bool populate);

// Gives back a block from allocate_zeroed of the same size.
void free_zeroed(void* block, std::size_t bytes);

}  // namespace korvane
