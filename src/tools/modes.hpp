#pragma once

#include <span>
#include <string>

namespace korvane {

// Runs the mode named by the first argument (after the program name) and
// returns the process exit status: no argument runs the UCI command loop,
// "bench", "iterbench", "perft" and "auto" run their tools, and any other
// word does nothing with success.
int run_main(std::span<const std::string> args);

}  // namespace korvane
