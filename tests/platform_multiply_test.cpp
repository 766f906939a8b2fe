// The high half of a 64 x 64-bit product, the table's slot index: the form
// from two 64-bit products (what WebAssembly uses) agrees with the 128-bit
// product for every factor below 2^32.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "platform/multiply.hpp"

using namespace korvane;

TEST(MultiplyHigh, KnownProducts) {
    static_assert(multiply_high_wide(~0ULL, ~0ULL) == ~0ULL - 1);
    static_assert(multiply_high_narrow(~0ULL, 0xFFFF'FFFFu) == 0xFFFF'FFFEu);
    EXPECT_EQ(multiply_high(1ULL << 63, 1000), 500u);
    EXPECT_EQ(multiply_high(~0ULL, 1000), 999u);
    EXPECT_EQ(multiply_high(0, 1000), 0u);
}

TEST(MultiplyHigh, TwoNarrowProductsGiveTheWideOneBelowTwoToThe32) {
    std::mt19937_64 rng(2024);
    // Factors of every size below 2^32 (the table's ranges among them), with
    // keys at the edges and at random.
    const std::uint64_t edge_keys[] = {0,          1,     0xFFFF'FFFFu, 1ULL << 32,
                                       1ULL << 63, ~0ULL, ~0ULL - 1,    0x8000'0000'FFFF'FFFFULL};
    for (int bits = 0; bits <= 32; ++bits) {
        const std::uint64_t top = bits == 32 ? 0xFFFF'FFFFu : (1ULL << bits);
        for (const std::uint64_t b : {top, top - (top > 0), top / 3 + 1, rng() % (top + 1)}) {
            for (const std::uint64_t a : edge_keys)
                ASSERT_EQ(multiply_high_narrow(a, b), multiply_high_wide(a, b)) << a << ' ' << b;
            for (int i = 0; i < 20'000; ++i) {
                const std::uint64_t a = rng();
                ASSERT_EQ(multiply_high_narrow(a, b), multiply_high_wide(a, b)) << a << ' ' << b;
            }
        }
    }
}
