#pragma once

// The handlers that set up, reset and show the game. They run on
// the locked `Data`, and only while no search runs.

#include "uci/session.hpp"
#include "util/error.hpp"
#include "util/words.hpp"

namespace korvane {

// "position startpos|fen ... [moves ...]".
[[nodiscard]] Status command_position(Data& data, WordCursor& terms);
// Empties the table (keeping its room) and the current game.
void command_ucinewgame(Data& data);
// Prints the current game's display block.
[[nodiscard]] Status command_show(const Data& data);

}  // namespace korvane
