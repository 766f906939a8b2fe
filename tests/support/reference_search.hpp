#pragma once

// The depth-1 and quiescence searches written plainly from their rules, for
// the tests that hold the engine's versions against them: every
// pseudo-legal move made, searched and taken back in generation order, no
// move settled without being made, no piece skipped. Scores wrap as the
// engine's 16-bit scores do.

#include <algorithm>
#include <cstdint>

#include "chess/game.hpp"
#include "search/search.hpp"

namespace korvane::testing {

// A 16-bit score from a wider sum, wrapped.
inline std::int16_t wrap16(int x) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<unsigned>(x)));
}

// The quiescence search's moves: promotions, en passant, and normal captures
// of a piece worth at least the capturer.
inline bool reference_tactical(Move m) {
    if (m.kind() == MoveKind::Promotion || m.kind() == MoveKind::EnPassant) return true;
    if (m.kind() != MoveKind::Normal || !m.captured_piece()) return false;
    return m.captured_piece()->material_value() >= Piece::from_code(m.piece()).material_value();
}

// The score of a node without moves: 0 for stalemate (the king on the board
// and not attacked), else the mate score `mate_base` plus the ply distance.
inline std::int16_t reference_no_move(const Game& g, int mate_base, int real_depth) {
    const Player us = g.player();
    if (g.king_exists(us) && !g.is_targeted(g.get_king_position(us), us)) return 0;
    return wrap16(mate_base + real_depth);
}

inline std::int16_t reference_quiescence(Game& g, std::int16_t alpha, std::int16_t beta, int real_depth) {
    alpha = std::max(alpha, wrap16(g.score() * static_cast<int>(g.player())));
    if (alpha >= beta) return beta;
    MoveList moves;
    g.get_moves(moves, false);
    if (moves.empty()) return reference_no_move(g, MATE_QUIESCENCE, real_depth);
    for (const Move m : moves) {
        if (!reference_tactical(m)) continue;
        g.push(m);
        const std::int16_t s = wrap16(-reference_quiescence(g, wrap16(-beta), wrap16(-alpha), real_depth + 1));
        g.pop(m);
        alpha = std::max(alpha, s);
        if (alpha >= beta) return beta;
    }
    return alpha;
}

inline std::int16_t reference_depth_1(Game& g, std::int16_t alpha, std::int16_t beta, int real_depth) {
    MoveList moves;
    g.get_moves(moves, false);
    if (moves.empty()) return reference_no_move(g, MATE_DEPTH_1, real_depth);
    for (const Move m : moves) {
        g.push(m);
        const std::int16_t s = wrap16(-reference_quiescence(g, wrap16(-beta), wrap16(-alpha), real_depth + 1));
        g.pop(m);
        alpha = std::max(alpha, s);
        if (alpha >= beta) return alpha;
    }
    return alpha;
}

}  // namespace korvane::testing
