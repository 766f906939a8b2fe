#pragma once

// The rules played out the plain way, for the tests and fuzz targets that
// hold the engine's fast paths against them: the check test, a legality
// filter that makes, tests and unmakes moves, and a seeded random walk over
// games. Free of the test framework, so that the fuzz targets use them too.

#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "chess/game.hpp"

namespace korvane::testing {

// Whether the filter may keep a normal move of a piece on no row, column or
// diagonal through the king without testing it (while not in check).
enum class LineShortcut { Use, TestEveryMove };

// The legal list by make / test / unmake over the pseudo-legal list, in its
// order: a move stays when, once made, the mover's king (its recorded square
// after the move, so king moves test the new square) is not attacked. With
// LineShortcut::Use, a normal move of a piece on no line through the king
// stays untested while the king is not in check, as the engine's rules say.
inline std::vector<Move> reference_legal_moves(Game& g, LineShortcut shortcut = LineShortcut::Use) {
    MoveList pseudo;
    g.get_moves(pseudo, false);
    std::vector<Move> legal;
    if (pseudo.empty()) return legal;
    const Player us = g.player();
    const Position king = g.get_king_position(us);
    const bool checked = g.is_targeted(king, us);
    for (const Move m : pseudo) {
        const int dr = m.start_position().row - king.row, dc = m.start_position().col - king.col;
        if (shortcut == LineShortcut::Use && m.kind() == MoveKind::Normal && !checked && dr != 0 && dc != 0 &&
            dr != dc && dr != -dc) {
            legal.push_back(m);
            continue;
        }
        g.push(m);
        const bool exposed = g.is_targeted(g.get_king_position(us), us);
        g.pop(m);
        if (!exposed) legal.push_back(m);
    }
    return legal;
}

// Where walks start: the start position and four published perft positions
// (castling both ways, en passant and its pins, promotions with and without
// capture, checks); each walk adds the starts of its own concern.
inline constexpr const char* WALK_STARTS[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
    "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
};

// WALK_STARTS followed by `extra`.
inline std::vector<std::string> walk_starts(std::initializer_list<const char*> extra = {}) {
    std::vector<std::string> all(std::begin(WALK_STARTS), std::end(WALK_STARTS));
    all.insert(all.end(), extra.begin(), extra.end());
    return all;
}

// A seeded random walk: `games` games from one start, each visiting at most
// `plies` positions; from each the next move is drawn uniformly from the
// game's legal or pseudo-legal list (pseudo-legal play leaves kings in check
// and captures them, as the search's last plies do). `record` plays the moves
// with push_history, so the phase rule applies, instead of push. A game ends
// early when its list is empty or its state stack nearly full.
enum class WalkMoves { Legal, PseudoLegal };
struct WalkPlan {
    std::uint64_t seed = 1;
    int games = 1;
    int plies = 100;
    WalkMoves moves = WalkMoves::Legal;
    bool record = false;
};

// What a walk saw: the positions visited, and where the game's caches first
// disagreed with a recomputation from the board (empty when they never did).
struct WalkResult {
    long positions = 0;
    std::string inconsistent;
};

// Calls `visit(game, moves)` on every position of the walk, `moves` being
// the list the next move is drawn from; a visit that returns false ends the
// walk. After every visit and every move the game's caches are checked
// (caches_consistent): a walk stops at the first disagreement.
template <typename Visit>
WalkResult random_walk(const Game& start, const WalkPlan& plan, Visit&& visit) {
    std::mt19937_64 rng(plan.seed);
    WalkResult result;
    const auto consistent = [&result](const Game& g, const std::string& when) {
        if (g.caches_consistent()) return true;
        result.inconsistent = g.fen() + " " + when;
        return false;
    };
    for (int game = 0; game < plan.games; ++game) {
        Game g = start;
        for (int ply = 0; ply < plan.plies; ++ply) {
            MoveList moves;
            g.get_moves(moves, plan.moves == WalkMoves::Legal);
            ++result.positions;
            if constexpr (std::is_same_v<std::invoke_result_t<Visit&, Game&, const MoveList&>, bool>) {
                if (!visit(g, moves)) return result;
            } else {
                visit(g, moves);
            }
            if (!consistent(g, "after a visit")) return result;
            if (moves.empty() || g.free_states() < 2) break;
            const Move m = moves[rng() % moves.size()];
            if (plan.record) {
                g.push_history(m);
            } else {
                g.push(m);
            }
            if (!consistent(g, "after " + m.uci_notation())) return result;
        }
    }
    return result;
}

}  // namespace korvane::testing
