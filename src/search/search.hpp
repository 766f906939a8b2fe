#pragma once

// Alpha-beta with a transposition table, killers, history and a null-window
// re-search scheme; quiescence over tactical moves; the root search and the
// iterative-deepening driver, which reports each completed iteration to its
// caller and prints nothing itself.

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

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

// Mate scores. A side to move without a move that is in check (or whose king
// is already gone) scores one of these bases plus its ply distance from the
// root; the base tells which search saw the mate: a full-width node, the
// depth-1 search or the quiescence search. Stalemate scores 0.
inline constexpr std::int16_t MATE_FULL = -32668;
inline constexpr std::int16_t MATE_DEPTH_1 = -30768;
inline constexpr std::int16_t MATE_QUIESCENCE = -29768;

// The deepening ends after an iteration whose root score is at least
// PROVEN_MATE_BOUND or at most -PROVEN_MATE_BOUND - 1: a mate proven by a
// full-width node for either side (a MATE_FULL score within 899 plies), or a
// root without a legal move (-32767). Mates seen only by the depth-1 or the
// quiescence search lie inside the bounds, so deeper iterations go on and
// may prove or refute them.
inline constexpr std::int16_t PROVEN_MATE_BOUND = 31768;
[[nodiscard]] constexpr bool is_proven_mate(std::int16_t score) {
    return score >= PROVEN_MATE_BOUND || score <= -PROVEN_MATE_BOUND - 1;
}

// Scores of this magnitude up to PROVEN_MATE_BOUND - 1 are the mates seen
// only by the depth-1 or the quiescence search (MATE_DEPTH_1 or
// MATE_QUIESCENCE plus a ply below 256, from either side): a king capture
// that the shallow searches foresee, no proof of a mate. No evaluation comes
// near them.
inline constexpr int KING_CAPTURE_BOUND = 29000;

// The answer of a completed root search: its best move, its score from the
// side to move's view, and whether the position had a single legal move
// (then returned with score 0, unsearched).
struct RootResult {
    std::optional<Move> best_move;
    std::int16_t score = 0;
    bool is_only_move = false;
};

// Frontier nodes (depth-1 and quiescence) between two readings of the stop
// flag: about a tenth of a millisecond of search.
inline constexpr std::uint32_t POLL_INTERVAL = 1024;

// The front-end mode's table scores. A proven mate's score (MATE_FULL plus
// the mated side's ply, seen from either side) counts the plies from the
// root; the table keeps it counted from the node that stores it, `ply`
// plies below the root (to_table), and gives it back counted from the root
// of the reading search (from_table), so that a mate stored on one path and
// read on another, or by a later search, keeps its true distance. The mates
// seen only by the depth-1 and quiescence searches (a king capture, no proof)
// are kept as the default mode keeps them, so that the two modes search
// alike wherever no proven mate is in reach. A score that would leave the
// band of proven mates (PROVEN_MATE_BOUND to PLY_SCORE_LIMIT, either sign)
// is held at its edge: only a bound can get there (a window from elsewhere
// in the tree, a hash collision), never a mate the subtree saw. Other scores
// pass unchanged; +-32767, the root's window, lies beyond the band.
inline constexpr int PLY_SCORE_LIMIT = -MATE_FULL - 1;
[[nodiscard]] constexpr std::int16_t to_table(std::int16_t score, std::uint8_t ply) {
    constexpr int low = PROVEN_MATE_BOUND;
    if (score >= low && score <= PLY_SCORE_LIMIT)
        return static_cast<std::int16_t>(std::min(score + ply, PLY_SCORE_LIMIT));
    if (score <= -low && score >= -PLY_SCORE_LIMIT)
        return static_cast<std::int16_t>(std::max(score - ply, -PLY_SCORE_LIMIT));
    return score;
}
[[nodiscard]] constexpr std::int16_t from_table(std::int16_t score, std::uint8_t ply) {
    constexpr int low = PROVEN_MATE_BOUND;
    if (score >= low && score <= PLY_SCORE_LIMIT) return static_cast<std::int16_t>(std::max(score - ply, low));
    if (score <= -low && score >= -PLY_SCORE_LIMIT) return static_cast<std::int16_t>(std::min(score + ply, -low));
    return score;
}

// What the front-end mode hears of an iteration while it runs: its depth,
// the root move being searched and its place in the root's order (from 1),
// the nodes the run has visited so far and the table's fill. The sink is
// called on the searching thread whenever a root move begins and at every
// reading of the stop flag by the frontier searches (every POLL_INTERVAL
// frontier nodes); it decides itself what, if anything, to print.
struct SearchPulse {
    std::uint8_t depth = 0;
    Move move = NO_MOVE;
    std::size_t move_number = 0;
    std::uint64_t nodes = 0;
    std::size_t table_size = 0;
    std::size_t table_max = 0;
};
using PulseSink = std::function<void(const SearchPulse&)>;

// One iteration's pulse: the sink, the state it is told, and the nodes of
// the run's earlier iterations (the context counts the current one).
struct LivePulse {
    const PulseSink& sink;
    SearchPulse state;
    std::uint64_t earlier_nodes = 0;
};

// What one root search (one iteration of the deepening) hands down its whole
// tree, by reference: the table, the stop flag, the killer slots of this
// iteration and the history counters of the deepening run, instead of four
// parameters of every call. The root search creates it; tests may build one
// themselves.
//
// The stop flag is read on entry to every full-width node and,
// through `nodes_until_poll`, on every POLL_INTERVAL-th entry to a depth-1 or
// quiescence node, so that a quiescence search that explodes cannot hold the
// answer back. The first frontier node reads the flag at once. A cleared
// flag sets `stopped`: from then on every frontier node of the context
// stops at entry, the frontier searches unwind within a few nodes, and the
// full-width node above them returns empty like a node that read the flag
// itself. `polls_left` bounds the frontier searches by work instead (the
// answer of a search stopped before its first iteration, get_fallback_move):
// each reading of the flag uses one, and none left counts as a stop. While
// the flag stays set and the polls last, the readings change nothing: the
// searches are the same as without them.
struct SearchContext {
    TranspositionTable& table;
    const std::atomic<bool>& continue_running;
    History& history;
    KillerMoves killer_moves{};
    std::uint32_t nodes_until_poll = 1;
    std::uint64_t polls_left = UINT64_MAX;
    bool stopped = false;
    // Nodes visited with this context: every call of the full-width,
    // depth-one and quiescence searches, and each quiescence child settled
    // by its stand-pat score without making its move (the quiet moves a
    // depth-1 node does not generate, because none of them could count, are
    // not among them). A plain field: a counter elsewhere would cost a call
    // or a memory write per node on some platforms.
    std::uint64_t nodes = 0;
    // The front-end mode (FrontEndSearch): the table holds scores beyond
    // PROVEN_MATE_BOUND relative to the node that stores them (to_table,
    // from_table), and `pulse`, when set, hears of the search while it runs.
    bool relative_mates = false;
    LivePulse* pulse = nullptr;
};

[[nodiscard]] std::uint32_t move_score(Move m, std::optional<Move> pv_move, std::optional<Move> killer_move,
                                       const History& history);
// History reward on a beta cut-off of a quiet normal move.
void reward_history(History& history, int index, std::uint8_t remaining_depth);

// The three searches below the root, each empty when stopped; a
// stopped full-width search leaves `game` with the moves made on the way
// down (a stopped depth-1 or quiescence search takes its own back).
[[nodiscard]] std::optional<std::int16_t> get_best_move_score(Game& game, SearchContext& context,
                                                              std::uint8_t remaining_depth, std::uint8_t real_depth,
                                                              std::int16_t alpha, std::int16_t beta);
[[nodiscard]] std::optional<std::int16_t> get_best_move_score_depth_1(Game& game, SearchContext& context,
                                                                      std::int16_t alpha, std::int16_t beta,
                                                                      std::uint8_t real_depth);
[[nodiscard]] std::optional<std::int16_t> quiescence_search(Game& game, SearchContext& context, std::int16_t alpha,
                                                            std::int16_t beta, std::uint8_t real_depth);

// Everything one root search found out: its answer when it completed;
// what it had found by then when it was stopped; the nodes it visited
// either way.
struct RootSearch {
    // The completed search's answer; empty when it was stopped.
    std::optional<RootResult> result;
    // Stopped: the best of the root moves searched to the end (none when it
    // finished none).
    std::optional<Move> partial_best;
    // The first root move in search order, or the first legal move when the
    // search ended before ordering them; none without a legal move.
    std::optional<Move> first_move;
    std::uint64_t nodes = 0;

    // The move to play on what was found: the answer's move, else the
    // partial best, else the first move (so none only without a legal move).
    [[nodiscard]] std::optional<Move> answer() const;
};

// The `polls` of a root search that only the flag stops.
inline constexpr std::uint64_t UNLIMITED_POLLS = UINT64_MAX;

// One root search at a fixed depth (1 to MAX_SEARCH_DEPTH; 0 counts as 1,
// deeper as MAX_SEARCH_DEPTH) on `game`, its own copy: the moves of the
// root, the repetition rule, the root probe, the ordered move loop and the
// root store. It stops when `continue_running` reads false, or after
// `polls` readings of the flag by its frontier nodes (SearchContext).
[[nodiscard]] RootSearch search_root(Game game, TranspositionTable& table, const std::atomic<bool>& continue_running,
                                     History& history, std::uint8_t depth, std::uint64_t polls = UNLIMITED_POLLS);

// The same root search as the front-end mode makes it: mate scores kept in
// the table relative to their nodes, and a position with a single legal move
// searched like any other (the default mode returns that move unsearched).
// `pulse`, when given, hears of the search as it runs; its state's depth,
// move and counts are filled in here.
[[nodiscard]] RootSearch search_root_front_end(Game game, TranspositionTable& table,
                                               const std::atomic<bool>& continue_running, History& history,
                                               std::uint8_t depth, LivePulse* pulse = nullptr,
                                               std::uint64_t polls = UNLIMITED_POLLS);
// A root search like search_root, among the legal moves that are in
// `allowed` only: for a front end's "searchmoves" and for the second and
// later lines of a multi-line analysis (the moves not yet reported). It
// neither ends at the table's root entry nor stores one (that entry is the
// best of all the moves), and one allowed move is searched, not answered
// unsearched. No result and no first move when no legal move is allowed.
// A front-end search: mates are kept in the table as search_root_front_end
// keeps them, and `pulse`, when given, hears of it as it runs.
[[nodiscard]] RootSearch search_root_among(Game game, TranspositionTable& table,
                                           const std::atomic<bool>& continue_running, History& history,
                                           std::uint8_t depth, std::span<const Move> allowed,
                                           std::uint64_t polls = UNLIMITED_POLLS, LivePulse* pulse = nullptr);

// One root search at a fixed depth (at least 1) on a copy of `game`. Empty
// when stopped.
[[nodiscard]] std::optional<RootResult> get_best_move_entry(Game game, const std::atomic<bool>& continue_running,
                                                            std::uint8_t depth, TranspositionTable& table,
                                                            History& history);

// What the root of a deepening run is, for its reports: a position with
// moves to choose from; one with a single legal move (reported unsearched,
// with score 0); or one without a legal move, its side checkmated or
// stalemated (both reported with score -32767).
enum class RootKind : std::uint8_t { Moves, OnlyMove, Checkmate, Stalemate };

// What the deepening reports after each completed iteration: its depth, its
// best score (from the side to move's view), the number of entries the table
// now holds and the most it can hold, the nodes the run's completed
// iterations have visited, what the root is, and the principal variation
// read back from the table on a copy of the root: up to `depth` moves, each
// the stored best move of the position reached so far, ending early at a
// position without an entry or without a move. It may therefore differ from
// the move the iteration returned (a deeper old root entry kept) and be
// shorter than `depth`.
struct IterationReport {
    std::uint8_t depth = 0;
    std::int16_t score = 0;
    std::size_t table_size = 0;
    MoveList pv;
    std::uint64_t nodes = 0;
    std::size_t table_max = 0;
    RootKind root = RootKind::Moves;
    // The root's material edge for the side to move, in centipawns by the
    // coarse values (pawn 100, knight and bishop 300, rook 500, queen 900).
    int material_edge = 0;
    // 0 in a search for one line; K for the K-th best line of a search for
    // several (search/lines.hpp), reported each on its own.
    std::uint8_t multipv = 0;
};

// Appends to `pv` the principal variation of `game` as `table` holds it, up
// to `depth` moves: each the stored best move of the position reached so
// far, read on a copy of the game.
void read_principal_variation(const Game& game, const TranspositionTable& table, std::uint8_t depth, MoveList& pv);

// Where the reports go: called on the searching thread once per completed
// iteration, before the next one starts. An empty sink takes none. The
// driver's callers set it up once per search: the protocol's printer for
// "go" and self-play, a collector in the tests.
using IterationSink = std::function<void(const IterationReport&)>;

// Iterative deepening from depth 1 (or the depth of a stored exact root
// entry), handing every completed iteration to `report`. Returns the move of
// the last completed iteration; empty when the first iteration was stopped
// or the position has no legal move. A stopped iteration reports nothing.
[[nodiscard]] std::optional<Move> get_best_move_until_stop(const Game& game, TranspositionTable& table,
                                                           const std::atomic<bool>& continue_running,
                                                           std::optional<std::uint8_t> max_depth,
                                                           const IterationSink& report);

// The root's material edge for the side to move, in centipawns by the
// coarse values (IterationReport::material_edge; the kings count nothing).
[[nodiscard]] int material_edge(const Game& game);

// The depth a deepening run on `game` starts at: that of an exact entry the
// table holds for the root (left by an earlier search), else 1. Both
// deepening drivers (this file's and search/lines.hpp's) start there.
[[nodiscard]] std::uint8_t resume_depth(const Game& game, const TranspositionTable& table);

// The report of a completed iteration of `depth`: the score of `search`'s
// result (which must be set), the table's fill, the run's `nodes` so far,
// what the root is (only move, mate, stalemate) and the root's material
// `edge`. The caller adds the principal variation and, for several lines,
// the line's number.
[[nodiscard]] IterationReport iteration_report(const Game& game, const TranspositionTable& table, std::uint8_t depth,
                                               const RootSearch& search, std::uint64_t nodes, int edge);

// How a deepening run searches in the front-end mode ("korvane gui"). With
// `enabled` false the run is the default mode's, whatever the rest says.
// Enabled, every iteration is a search_root_front_end: mate distances are
// true, a single legal move is searched as any position is, and `pulse` (when
// set) hears of each iteration while it runs. The run ends on a mate only
// once the mate is proven shortest: the iteration depth reaches the mate's
// plies + 2, so that every line of that length was searched at full width
// (a mate the table carried in from a deeper search is first confirmed);
// with `infinite` it does not end on a mate at all and deepens until it is
// stopped (or reaches MAX_SEARCH_DEPTH). A run stopped before its first
// iteration completed still reports one: a depth-1 search that no flag
// stops but that gives up after about FALLBACK_NODES frontier nodes (as
// get_fallback_move), reported and returned when it completes, so that a
// front end sees at least one real line (depth, score, the line) even under
// the shortest clock.
struct FrontEndSearch {
    bool enabled = false;
    bool infinite = false;
    PulseSink pulse;
};

// The plies to the mate of a proven mate score (either side's).
[[nodiscard]] constexpr int mate_plies(std::int16_t score) {
    return score > 0 ? -MATE_FULL - score : score - MATE_FULL;
}

// The deepening as get_best_move_until_stop, in the front-end mode when
// `front_end` is enabled.
[[nodiscard]] std::optional<Move> get_best_move_until_stop(const Game& game, TranspositionTable& table,
                                                           const std::atomic<bool>& continue_running,
                                                           std::optional<std::uint8_t> max_depth,
                                                           const IterationSink& report,
                                                           const FrontEndSearch& front_end);

// Frontier nodes get_fallback_move visits at most by default: a few
// milliseconds of search. A depth-1 search visits 40 nodes from the start
// position, about 10,000 from Kiwipete and about 51,000 from a lattice of
// pawns that can all take each other.
inline constexpr std::uint64_t FALLBACK_NODES = 64 * POLL_INTERVAL;

// The search that finds the move to answer when a deepening run returned
// none although the position has legal moves (it was stopped before its
// first iteration completed; a front end would score "bestmove none" as a
// forfeit); its answer() is that move. A depth-1 root search that no flag
// stops but that gives up after about `node_budget` frontier nodes (rounded
// down to whole POLL_INTERVALs), so that it answers within milliseconds even
// where the quiescence search explodes. Completed, it is an ordinary depth-1
// root search (its move, and its root entry stored in the table); given up,
// it stores nothing, and its answer is the best of the root moves it
// searched to the end, or the first root move in search order when it
// finished none. The answer is empty only when there is no legal move.
[[nodiscard]] RootSearch get_fallback_move(const Game& game, TranspositionTable& table,
                                           std::uint64_t node_budget = FALLBACK_NODES);

}  // namespace korvane
