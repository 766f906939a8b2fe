// The search. Scores are 16-bit and side-relative; every negation and the
// null window's -alpha - 1 are 16-bit operations with wrap-around.

#include "search/search.hpp"

#include <cmath>
#include <string>

#include "util/output.hpp"

namespace korvane {

namespace {

thread_local std::uint64_t node_count = 0;

constexpr std::int16_t neg(std::int16_t x) { return static_cast<std::int16_t>(-static_cast<std::uint16_t>(x)); }
constexpr std::int16_t minus_one(std::int16_t x) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(x) - 1u);
}
constexpr std::int16_t max16(std::int16_t a, std::int16_t b) { return a > b ? a : b; }

constexpr std::int16_t MATE_FULL = -32668;
constexpr std::int16_t MATE_DEPTH_1 = -30768;
constexpr std::int16_t MATE_QUIESCENCE = -29768;
constexpr std::int16_t ROOT_BOUND = 32767;

std::int16_t plus(std::int16_t base, std::uint8_t real_depth) { return static_cast<std::int16_t>(base + real_depth); }

// Score of a side without moves: stalemate 0, otherwise mated (in check or
// its king already captured).
std::int16_t no_move_score(const Game& game, std::int16_t mate_base, std::uint8_t real_depth) {
    const Player us = game.player();
    if (game.king_exists(us) && !game.is_attacked(game.king_square(us), us)) return 0;
    return plus(mate_base, real_depth);
}

// Stable ascending order by ordering key, the key computed once per move.
// Insertion sort: the lists are short, it is stable, and it allocates nothing.
void order_moves(MoveList& moves, std::optional<Move> pv_move, std::optional<Move> killer, const History& history) {
    const std::size_t n = moves.size();
    if (n < 2) return;
    std::uint32_t keys[MAX_MOVES];
    for (std::size_t i = 0; i < n; ++i) keys[i] = move_score(moves[i], pv_move, killer, history);
    for (std::size_t i = 1; i < n; ++i) {
        const std::uint32_t key = keys[i];
        const Move m = moves[i];
        std::size_t j = i;
        while (j > 0 && keys[j - 1] > key) {
            keys[j] = keys[j - 1];
            moves[j] = moves[j - 1];
            --j;
        }
        keys[j] = key;
        moves[j] = m;
    }
}

void store_inner(TranspositionTable& table, std::uint64_t hash, const TableEntry& entry) {
    const std::optional<TableEntry> old = table.get(hash);
    if (!old || old->depth < entry.depth || (old->depth == entry.depth && entry.flag == NodeType::Exact))
        table.insert(hash, entry);
}

void store_root(TranspositionTable& table, std::uint64_t hash, const TableEntry& entry) {
    const std::optional<TableEntry> old = table.get(hash);
    if (!old || old->depth <= entry.depth) table.insert(hash, entry);
}

std::optional<Move> as_optional(Move m) {
    if (m.is_none()) return std::nullopt;
    return m;
}

}  // namespace

std::uint64_t visited_nodes() { return node_count; }
void reset_visited_nodes() { node_count = 0; }

std::uint32_t move_score(Move m, std::optional<Move> pv_move, std::optional<Move> killer_move, const History& history) {
    if (pv_move && *pv_move == m) return 0;
    if (killer_move && *killer_move == m) return 1;
    switch (m.kind()) {
        case MoveKind::Normal:
            if (m.captured() != NO_PIECE)
                return 1000u + material_value(type_of(m.piece())) - material_value(type_of(m.captured()));
            return 10'000'000u - history[static_cast<std::size_t>(*m.index_history())];
        case MoveKind::Promotion: return 11u - material_value(m.new_piece());
        case MoveKind::EnPassant: return 12u;
        case MoveKind::CastlingShort:
        case MoveKind::CastlingLong: return 100'000u;
    }
    return 0;
}

void reward_history(History& history, int index, std::uint8_t remaining_depth) {
    const double bonus = std::pow(static_cast<double>(remaining_depth), 3.0);
    const double counter = history[static_cast<std::size_t>(index)];
    double real_bonus = bonus * (1.0 - counter / 10000.0);
    if (std::isnan(real_bonus) || real_bonus < 0.0) real_bonus = 0.0;
    if (real_bonus > 65535.0) real_bonus = 65535.0;
    const auto add = static_cast<std::uint16_t>(real_bonus);
    history[static_cast<std::size_t>(index)] =
        static_cast<std::uint16_t>(history[static_cast<std::size_t>(index)] + add);
}

// The value a quiescence child would return for `m`, searched with the
// window (-beta, -alpha) after the move, negated back. When the child's
// stand-pat alone reaches its beta, the child returns at once without
// looking at the board again, so its result follows from the score the move
// would leave and the move need not be made. Moves whose make and unmake
// leave a lasting change (a king rescored in the endgame) are always played.
std::int16_t quiescence_child(Game& game, Move m, std::int16_t alpha, std::int16_t beta, std::uint8_t real_depth) {
    if (!game.unmake_rescores(m)) {
        const std::int16_t after = game.score_after(m);
        const std::int16_t child_stand_pat = game.player() == Player::White ? neg(after) : after;
        const std::int16_t child_beta = neg(alpha);
        if (max16(neg(beta), child_stand_pat) >= child_beta) {
            ++node_count;
            return neg(child_beta);
        }
    }
    game.push(m);
    const std::int16_t score =
        neg(quiescence_search(game, neg(beta), neg(alpha), static_cast<std::uint8_t>(real_depth + 1)));
    game.pop(m);
    return score;
}

std::int16_t quiescence_search(Game& game, std::int16_t alpha, std::int16_t beta, std::uint8_t real_depth) {
    ++node_count;
    const std::int16_t stand_pat = game.player() == Player::White ? game.score : neg(game.score);
    alpha = max16(alpha, stand_pat);
    if (alpha >= beta) return beta;
    // Only the tactical moves are searched; the full pseudo-legal list matters
    // only for telling whether the side has any move at all.
    MoveList moves;
    game.get_tactical_moves(moves);
    if (moves.empty() && !game.has_pseudo_legal_move()) return no_move_score(game, MATE_QUIESCENCE, real_depth);
    for (const Move m : moves) {
        const std::int16_t score = quiescence_child(game, m, alpha, beta, real_depth);
        alpha = max16(alpha, score);
        if (alpha >= beta) return beta;
    }
    return alpha;
}

std::int16_t get_best_move_score_depth_1(Game& game, std::int16_t alpha, std::int16_t beta, std::uint8_t real_depth) {
    ++node_count;
    MoveList moves;
    game.get_moves(moves, false);
    if (moves.empty()) return no_move_score(game, MATE_DEPTH_1, real_depth);
    for (const Move m : moves) {
        const std::int16_t score = quiescence_child(game, m, alpha, beta, real_depth);
        alpha = max16(alpha, score);
        if (alpha >= beta) return alpha;
    }
    return alpha;
}

std::optional<std::int16_t> get_best_move_score(Game& game, TranspositionTable& table,
                                                const std::atomic<bool>& continue_running, std::uint8_t remaining_depth,
                                                std::uint8_t real_depth, std::int16_t alpha, std::int16_t beta,
                                                KillerMoves& killer_moves, History& history) {
    if (!continue_running.load(std::memory_order_acquire)) return std::nullopt;
    ++node_count;

    const std::int16_t initial_alpha = alpha;
    const std::uint64_t hash = game.get_hash();
    std::optional<Move> pv_move;
    if (const std::optional<TableEntry> entry = table.get(hash)) {
        if (entry->depth >= remaining_depth) {
            switch (entry->flag) {
                case NodeType::Exact: return entry->score;
                case NodeType::LowerBound:
                    if (entry->score >= beta) return entry->score;
                    break;
                case NodeType::UpperBound:
                    if (entry->score <= alpha) return entry->score;
                    break;
            }
        }
        pv_move = entry->pv;
    }

    if (remaining_depth == 0) return quiescence_search(game, alpha, beta, real_depth);
    if (remaining_depth == 1) return get_best_move_score_depth_1(game, alpha, beta, real_depth);

    MoveList moves;
    game.get_moves(moves, true);
    if (moves.empty()) return no_move_score(game, MATE_FULL, real_depth);

    order_moves(moves, pv_move, as_optional(killer_moves[real_depth]), history);

    const auto child_remaining = static_cast<std::uint8_t>(remaining_depth - 1);
    const auto child_real = static_cast<std::uint8_t>(real_depth + 1);
    // Searches the move's child with the window (lo, hi) of the child's side
    // and returns its score for this side; empty when stopped, and then the
    // move is not taken back.
    auto child_score = [&](Move m, std::int16_t lo, std::int16_t hi) -> std::optional<std::int16_t> {
        game.push(m);
        const auto child = get_best_move_score(game, table, continue_running, child_remaining, child_real, lo, hi,
                                               killer_moves, history);
        if (!child) return std::nullopt;
        game.pop(m);
        return neg(*child);
    };

    std::int16_t best_score = -32768;
    Move best_move = NO_MOVE;
    for (std::size_t i = 0; i < moves.size(); ++i) {
        const Move m = moves[i];
        if (i < 3) {
            const auto score = child_score(m, neg(beta), neg(alpha));
            if (!score) return std::nullopt;
            if (*score > best_score) best_move = m;
            best_score = max16(best_score, *score);
            alpha = max16(alpha, *score);
        } else {
            const auto test_score = child_score(m, minus_one(neg(alpha)), neg(alpha));
            if (!test_score) return std::nullopt;
            if (*test_score <= best_score) continue;
            const auto score = child_score(m, neg(beta), neg(*test_score));
            if (!score) return std::nullopt;
            best_score = *score;
            best_move = m;
            alpha = max16(alpha, *score);
        }
        if (alpha >= beta) {
            killer_moves[real_depth] = m;
            if (const std::optional<int> index = m.index_history()) reward_history(history, *index, remaining_depth);
            break;
        }
    }

    NodeType flag = NodeType::Exact;
    if (best_score <= initial_alpha) flag = NodeType::UpperBound;
    else if (best_score >= beta) flag = NodeType::LowerBound;
    store_inner(table, hash, TableEntry{best_score, as_optional(best_move), remaining_depth, flag});
    return alpha;
}

std::optional<RootResult> get_best_move_entry(Game game, const std::atomic<bool>& continue_running, std::uint8_t depth,
                                              TranspositionTable& table, History& history) {
    // Deeper iterations would use killer slots past the array's end and could
    // carry a history counter past 16 bits; see MAX_SEARCH_DEPTH.
    if (depth > MAX_SEARCH_DEPTH) depth = MAX_SEARCH_DEPTH;
    if (depth == 0) depth = 1;

    MoveList moves;
    game.get_moves(moves, true);
    if (moves.size() == 1) return RootResult{moves[0], 0, true};

    KillerMoves killer_moves{};

    // Repetition avoidance: when the last recorded move repeats the one five
    // places from the end, the root side's own move of two turns ago is not
    // played again.
    const std::span<const Move> played = game.get_move_stack();
    const std::size_t n = played.size();
    if (n > 4 && played[n - 1] == played[n - 5]) {
        const Move repetition_move = played[n - 4];
        for (std::size_t i = 0; i < moves.size(); ++i) {
            if (moves[i] == repetition_move) {
                moves[i] = moves.back();
                moves.pop_back();
                break;
            }
        }
    }

    const std::uint64_t hash = game.get_hash();
    std::optional<Move> pv_move;
    if (const std::optional<TableEntry> entry = table.get(hash)) {
        if (entry->depth >= depth && entry->flag == NodeType::Exact) return RootResult{entry->pv, entry->score, false};
        pv_move = entry->pv;
    }

    order_moves(moves, pv_move, std::nullopt, history);

    const auto child_remaining = static_cast<std::uint8_t>(depth - 1);
    auto child_score = [&](Move m, std::int16_t lo, std::int16_t hi) -> std::optional<std::int16_t> {
        game.push(m);
        const auto child =
            get_best_move_score(game, table, continue_running, child_remaining, 1, lo, hi, killer_moves, history);
        if (!child) return std::nullopt;
        game.pop(m);
        return neg(*child);
    };

    std::int16_t best_score = -ROOT_BOUND;
    Move best_move = NO_MOVE;
    for (std::size_t i = 0; i < moves.size(); ++i) {
        const Move m = moves[i];
        if (i < 3) {
            const auto score = child_score(m, -ROOT_BOUND, neg(best_score));
            if (!score) return std::nullopt;
            if (*score > best_score) {
                best_move = m;
                best_score = *score;
            }
        } else {
            const auto test_score = child_score(m, minus_one(neg(best_score)), neg(best_score));
            if (!test_score) return std::nullopt;
            if (*test_score <= best_score) continue;
            const auto score = child_score(m, -ROOT_BOUND, neg(*test_score));
            if (!score) return std::nullopt;
            best_score = *score;
            best_move = m;
        }
    }

    store_root(table, hash, TableEntry{best_score, as_optional(best_move), depth, NodeType::Exact});
    return RootResult{as_optional(best_move), best_score, false};
}

namespace {

// The principal variation as the table holds it, read on a copy of the root.
std::string principal_variation(const Game& game, const TranspositionTable& table, std::uint8_t depth) {
    Game line = game.clone();
    std::string out = "info pv ";
    for (int i = 0; i < depth; ++i) {
        const std::optional<TableEntry> entry = table.get(line.get_hash());
        if (!entry || !entry->pv) break;
        if (line.free_states() < 2) break;
        line.push(*entry->pv);
        out += entry->pv->uci_notation();
        out += ' ';
    }
    return out;
}

}  // namespace

std::optional<Move> get_best_move_until_stop(const Game& game, TranspositionTable& table,
                                             const std::atomic<bool>& continue_running,
                                             std::optional<std::uint8_t> max_depth) {
    History history{};
    std::uint8_t depth = 1;
    if (const std::optional<TableEntry> entry = table.get(game.get_hash());
        entry && entry->flag == NodeType::Exact && entry->depth > 0)
        depth = entry->depth;

    std::optional<Move> found_move;
    while (true) {
        const std::optional<RootResult> result =
            get_best_move_entry(game.clone(), continue_running, depth, table, history);
        if (!result) return found_move;
        found_move = result->best_move;

        // The four lines of an iteration leave together, so a reply of the
        // command loop ("readyok") never falls inside the group.
        write_lines({"info depth " + std::to_string(depth), "info score cp " + std::to_string(result->score),
                     "info nodes " + std::to_string(table.size()), principal_variation(game, table, depth)});

        if (result->is_only_move) return found_move;
        if (max_depth && depth >= *max_depth) return found_move;
        if (result->score >= 31768 || result->score <= -31769) return found_move;
        // The deepest iteration the search supports ends the run like a
        // depth limit would (a bare-kings position gets there quickly).
        if (depth >= MAX_SEARCH_DEPTH) return found_move;
        ++depth;
    }
}

}  // namespace korvane
