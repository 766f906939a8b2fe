#pragma once

// The high half of a 64 x 64-bit product: floor(a * b / 2^64), which maps a
// 64-bit hash onto [0, b) by its high bits (the table's slot index).
//
// Natively the compiler's 128-bit product is one instruction. WebAssembly
// has no such instruction and calls a library routine for it; there the
// index is built from two 64-bit products instead, which is exact while b is
// below 2^32 (the table's capacity there always is).

#include <cstdint>

namespace korvane {

// The full 128-bit product's high half.
[[nodiscard]] constexpr std::uint64_t multiply_high_wide(std::uint64_t a, std::uint64_t b) {
    __extension__ using Wide = unsigned __int128;
    return static_cast<std::uint64_t>((static_cast<Wide>(a) * b) >> 64);
}

// The same for b < 2^32, from two 64-bit products: with a = h * 2^32 + l,
// a * b = h * b * 2^32 + l * b, and neither h * b nor l * b, nor h * b plus
// the high half of l * b, passes 2^64.
[[nodiscard]] constexpr std::uint64_t multiply_high_narrow(std::uint64_t a, std::uint64_t b) {
    const std::uint64_t high = (a >> 32) * b;
    const std::uint64_t low = (a & 0xFFFF'FFFFu) * b;
    return (high + (low >> 32)) >> 32;
}

// What the table uses on this platform. `b` must be below 2^32 in
// WebAssembly.
[[nodiscard]] constexpr std::uint64_t multiply_high(std::uint64_t a, std::uint64_t b) {
#if defined(__EMSCRIPTEN__)
    return multiply_high_narrow(a, b);
#else
    return multiply_high_wide(a, b);
#endif
}

}  // namespace korvane
