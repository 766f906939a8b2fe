#pragma once

// The evaluation's piece-square tables (material included) and the hash keys.
//
// The score tables are listed as stored: entry 0 first, eight per line. A
// White piece on (row, col) reads entry (7 - row) * 8 + col, a Black piece
// entry row * 8 + col, so each side reads its own table from its own side.

#include <array>
#include <cstdint>

#include "chess/types.hpp"

namespace korvane {

using ScoreTable = std::array<std::int16_t, 64>;

extern const ScoreTable QUEEN_SCORES;
extern const ScoreTable ROOK_SCORES;
extern const ScoreTable BISHOP_SCORES;
extern const ScoreTable KNIGHT_SCORES;
extern const ScoreTable PAWN_SCORES;
extern const ScoreTable KING_OPENING_SCORES;
extern const ScoreTable KING_ENDGAME_SCORES;

// PIECE_HASHES[square][as_index]
extern const std::array<std::array<std::uint64_t, 12>, 64> PIECE_HASHES;
extern const std::array<std::uint64_t, 256> STATE_HASHES;
inline constexpr std::uint64_t EMPTY_HASH = 0xA16AD912A8AD0E61ULL;
inline constexpr std::uint64_t BLACK_HASH = 0x6AD912A8AD0E61FBULL;

// Signed, White-positive contribution of every piece code on every square,
// one table per game phase (they differ only for the kings). Index [code][square];
// code 0 (empty) scores 0. This is the six-reference `piece_scores` of a game
// folded into one lookup: a game points at one of the two.
using SquareScores = std::array<std::array<std::int16_t, 64>, 13>;
extern const SquareScores OPENING_SQUARE_SCORES;
extern const SquareScores ENDGAME_SQUARE_SCORES;

// Hash key of a piece code on a square, EMPTY_HASH for code 0.
extern const std::array<std::array<std::uint64_t, 64>, 13> SQUARE_HASHES;

}  // namespace korvane
