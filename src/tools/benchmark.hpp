#pragma once

#include <cstdint>

namespace korvane {

// Time searches over the built-in 82-move game and print the geometric mean.
void run_simple_benchmark(std::uint8_t depth, std::uint8_t steps);
void run_iterative_benchmark(std::uint8_t depth, std::uint8_t steps);

}  // namespace korvane
