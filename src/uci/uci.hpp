#pragma once

#include "uci/commands.hpp"
#include "uci/protocol.hpp"
#include "util/error.hpp"

namespace korvane {

// The UCI command loop on standard input and output. Returns when the input
// ends or "quit" arrives; an error only for a failed read of standard input
// or an internal inconsistency. `mode` chooses how progress and errors are
// reported (uci/protocol.hpp); the loop, the searches and the moves are the
// same in both. `long_games`: what "position" does with a game longer than
// the record holds (the loop's own rule is to refuse it; the front-end mode
// plays it on).
[[nodiscard]] Status uci_talk(UciMode mode = UciMode::Default, LongGames long_games = LongGames::Refuse);

}  // namespace korvane
