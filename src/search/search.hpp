#pragma once

// Alpha-beta with a transposition table, killers, history and a null-window
// re-search scheme; quiescence over tactical moves; the root search and the
// iterative-deepening driver with its progress lines.

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>

#include "chess/game.hpp"
#include "search/table.hpp"

namespace korvane {

inline constexpr std::size_t KILLER_SLOTS = 32;
inline constexpr std::size_t HISTORY_SIZE = 768;
using KillerMoves = std::array<Move, KILLER_SLOTS>;  // NO_MOVE = empty slot
using History = std::array<std::uint16_t, HISTORY_SIZE>;

// Deepest iteration any search runs. Nodes that use a killer slot sit at ply
// depth - 2 at most, so depth 33 keeps them within the 32 slots; a history
// reward at remaining depth 32 adds at most 32^3 = 32768 to a counter below
// 10,000, so no 16-bit counter can wrap. A driver that reaches this depth
// returns its move as if a depth limit had been given.
inline constexpr std::uint8_t MAX_SEARCH_DEPTH = 33;

// Plies of state-stack room a search may need beyond its root: the full-width
// plies plus the longest possible capture sequence of the quiescence search
// (every capture removes a piece, every promotion a pawn).
inline constexpr std::size_t SEARCH_STATE_RESERVE = MAX_SEARCH_DEPTH + 64;

struct RootResult {
    std::optional<Move> best_move;
    std::int16_t score = 0;
    bool is_only_move = false;
};

// Nodes this thread's searches have visited (every call of the full-width,
// depth-one and quiescence searches, and each quiescence child settled by
// its stand-pat score without making its move). For speed figures only.
[[nodiscard]] std::uint64_t visited_nodes();
void reset_visited_nodes();

[[nodiscard]] std::uint32_t move_score(Move m, std::optional<Move> pv_move, std::optional<Move> killer_move,
                                       const History& history);
// History reward on a beta cut-off of a quiet normal move.
void reward_history(History& history, int index, std::uint8_t remaining_depth);

[[nodiscard]] std::optional<std::int16_t> get_best_move_score(Game& game, TranspositionTable& table,
                                                              const std::atomic<bool>& continue_running,
                                                              std::uint8_t remaining_depth, std::uint8_t real_depth,
                                                              std::int16_t alpha, std::int16_t beta,
                                                              KillerMoves& killer_moves, History& history);
[[nodiscard]] std::int16_t get_best_move_score_depth_1(Game& game, std::int16_t alpha, std::int16_t beta,
                                                       std::uint8_t real_depth);
[[nodiscard]] std::int16_t quiescence_search(Game& game, std::int16_t alpha, std::int16_t beta,
                                             std::uint8_t real_depth);

// One root search at a fixed depth (at least 1) on a copy of `game`. Empty
// when stopped.
[[nodiscard]] std::optional<RootResult> get_best_move_entry(Game game, const std::atomic<bool>& continue_running,
                                                            std::uint8_t depth, TranspositionTable& table,
                                                            History& history);

// Iterative deepening from depth 1 (or the depth of a stored exact root
// entry), printing "info depth/score cp/nodes/pv" after every completed
// iteration. Returns the move of the last completed iteration; empty when
// the first iteration was stopped or the position has no legal move.
[[nodiscard]] std::optional<Move> get_best_move_until_stop(const Game& game, TranspositionTable& table,
                                                           const std::atomic<bool>& continue_running,
                                                           std::optional<std::uint8_t> max_depth);

}  // namespace korvane
