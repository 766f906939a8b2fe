#include "tools/benchmark.hpp"

namespace korvane {

void run_simple_benchmark(std::uint8_t, std::uint8_t) {}
void run_iterative_benchmark(std::uint8_t, std::uint8_t) {}

}  // namespace korvane
