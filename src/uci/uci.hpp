#pragma once

#include "uci/commands.hpp"
#include "util/error.hpp"

namespace korvane {

// The UCI command loop on standard input and output. Returns when the input
// ends or "quit" arrives; an error only for a failed read of standard input
// or an internal inconsistency. `long_games`: what "position" does with a
// game longer than the record holds (the loop's own rule is to refuse it).
[[nodiscard]] Status uci_talk(LongGames long_games = LongGames::Refuse);

}  // namespace korvane
