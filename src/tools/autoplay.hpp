#pragma once

#include <cstdint>

#include "util/error.hpp"

namespace korvane {

// Self-play from the start position with a fixed time per move. Its one
// error: a move's timer thread that the system refuses (the game so far has
// been printed; no move is searched without its time limit).
[[nodiscard]] Status autoplay(std::uint64_t millis);

}  // namespace korvane
