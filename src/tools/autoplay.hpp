#pragma once

#include <cstdint>

namespace korvane {

// Self-play from the start position with a fixed time per move.
void autoplay(std::uint64_t millis);

}  // namespace korvane
