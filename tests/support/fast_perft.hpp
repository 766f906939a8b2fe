#pragma once

// An independent yardstick for the tests: a move-path counter with rules of
// its own, written apart from the game's list-based generator. It is a
// bitboard legal move generator (check and pin masks, sliding attacks from
// magic multiplication tables) that counts the last ply in bulk, with
// population counts, instead of listing its moves. The engine itself never
// uses it: its perft mode counts on Game::get_moves, the lists the search
// plays with.
//
// It gives exactly the counts that the legal move lists of Game::get_moves
// give, for every position it takes, including those only a FEN can set up:
// castling rights without the king or rook at home, an en-passant file with
// no pawn to take, pawns on their first or last rank, and a side not to move
// that stands in check (its king may then be captured, after which the side
// that lost it has no move). It declines positions where a side has no king
// or more than one, or whose recorded king square does not hold that king.

#include <cstdint>
#include <optional>

#include "chess/game.hpp"

namespace korvane::testing {

// The number of move paths of `depth` plies from the game's position, or
// nothing when the position is one this counter declines (see above). The
// game is only read. The first call builds the attack tables (about a
// millisecond); nothing is built before.
[[nodiscard]] std::optional<std::uint64_t> fast_perft(const Game& game, std::uint8_t depth);

// How the last ply counts its moves: with the processor's population-count
// instruction when it has one (the default), or always with the portable
// sum (so that tests cover the code that other processors run).
enum class PopCount : std::uint8_t { Best, Portable };
[[nodiscard]] std::optional<std::uint64_t> fast_perft_with(const Game& game, std::uint8_t depth, PopCount pop_count);

}  // namespace korvane::testing
