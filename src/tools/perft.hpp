#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "chess/game.hpp"

namespace korvane {

// Number of move paths of `depth` plies from the game's position, counted
// with legal moves. The game is changed during the call and restored.
[[nodiscard]] std::uint64_t perft(Game& game, std::uint8_t depth);

// The same count taken literally from the legal move lists of
// Game::get_moves, playing every move; the yardstick for the faster counter.
[[nodiscard]] std::uint64_t perft_reference(Game& game, std::uint8_t depth);

// The "perft" command-line mode: depth, then a FEN text (start position when
// missing or unreadable), then moves to play first. Prints one count per
// legal first move (sorted by move text), an empty line and the total.
// Returns the exit status.
int run_perft_mode(std::span<const std::string> args);

}  // namespace korvane
