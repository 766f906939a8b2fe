#pragma once

// Read access to a game's private members, for the tests and fuzz targets
// that check the invariants the public operations keep (the per-square
// caches, the bitboards, the king squares, the state stack). Nothing here
// changes a game.

#include <array>
#include <cstdint>
#include <span>

#include "chess/game.hpp"

namespace korvane {

struct GameInternals {
    static const std::array<PieceCode, 64>& board(const Game& g) { return g.board_; }
    static const std::array<std::int16_t, 64>& past_scores(const Game& g) { return g.past_scores_; }
    static const std::array<std::uint64_t, 64>& past_hashes(const Game& g) { return g.past_hashes_; }
    static const SquareScores* piece_scores(const Game& g) { return g.piece_scores_; }
    static GamePhase phase(const Game& g) { return g.phase_; }
    static std::array<Position, 2> king_positions(const Game& g) { return g.king_positions_; }
    static std::span<const GameState> states(const Game& g) { return {g.state_stack_.begin(), g.state_stack_.end()}; }
    static const std::array<std::uint64_t, 13>& bitboards(const Game& g) { return g.piece_bb_; }
};

}  // namespace korvane
