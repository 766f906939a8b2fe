#pragma once

// The deepening of a front end's analysis and of its searches with limits
// beyond time and depth: several best lines at once (MultiPV), a search
// among some root moves only ("searchmoves"), a search bounded by visited
// nodes ("go nodes") and one that looks for a mate in a given number of
// moves ("go mate"). A search with none of these runs
// get_best_move_until_stop (search.hpp) unchanged.

#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

#include "chess/game.hpp"
#include "search/search.hpp"
#include "search/table.hpp"

namespace korvane {

// The most lines a search reports.
inline constexpr std::uint8_t MAX_LINES = 64;

struct DeepeningPlan {
    // The depth limit, as for get_best_move_until_stop.
    std::optional<std::uint8_t> max_depth;
    // How many best root moves each iteration reports, each on its own
    // line (1 to MAX_LINES).
    std::uint8_t lines = 1;
    // The root moves searched: all legal moves when empty.
    std::vector<Move> root_moves;
    // Stop once about this many nodes have been visited.
    std::optional<std::uint64_t> node_limit;
    // Look for a mate in at most this many moves: the deepening ends once a
    // mate is proven, or after the depth at which a mate that short is
    // proven when there is one (2 N + 1), whichever comes first.
    std::optional<std::uint64_t> mate_moves;
    // "go infinite": a mate does not end the deepening (FrontEndSearch).
    bool infinite = false;
    // Hears of each search while it runs (FrontEndSearch), when set.
    PulseSink pulse;

    // Whether the plan asks for anything get_best_move_until_stop does not
    // do.
    [[nodiscard]] bool needs_lines_search() const {
        return lines > 1 || !root_moves.empty() || node_limit.has_value() || mate_moves.has_value();
    }
};

// The deepening depth at which a mate in `moves` moves is proven: its last
// move reaches a position without moves at ply 2 moves - 1, which a
// full-width node (two plies from the frontier) must see.
[[nodiscard]] std::uint8_t mate_search_depth(std::uint64_t moves);

// Iterative deepening under `plan`, reporting to `report` the lines of
// every iteration once its last line completes (or once the iteration is
// cut short, the lines it completed). Each iteration's first line is
// searched as the best of the root moves (all of them, or the plan's), its
// K-th as the best of the moves the lines before it did not take, with its
// own score and principal variation (the move, then the table's line after
// it); they are reported sorted by score, best first (ties in the order
// searched), and numbered in that order. With one line and every root
// move, the line is searched and read exactly as get_best_move_until_stop
// does. The deepening starts at depth 1, or where that function starts
// when it searches one line of every root move.
//
// It ends as get_best_move_until_stop does (stop flag, depth limit, a
// single legal move, a proven mate in the best line, the deepest
// iteration), and besides once the nodes visited reach the node limit, or
// after the mate search's depth. Returns the best line's move of the last
// iteration whose first line completed; when none did, the best root move
// searched to the end in the first one, else its first root move (none only
// without a legal move among the searched ones).
[[nodiscard]] std::optional<Move> get_best_lines_until_stop(const Game& game, TranspositionTable& table,
                                                            const std::atomic<bool>& continue_running,
                                                            const DeepeningPlan& plan, const IterationSink& report);

}  // namespace korvane
