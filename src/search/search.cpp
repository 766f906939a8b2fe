// The search. Scores are 16-bit and side-relative; every negation and the
// null window's -alpha - 1 are 16-bit operations with wrap-around.

#include "search/search.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

namespace korvane {

namespace {

constexpr std::int16_t neg(std::int16_t x) { return static_cast<std::int16_t>(-static_cast<std::uint16_t>(x)); }
constexpr std::int16_t minus_one(std::int16_t x) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(x) - 1u);
}
constexpr std::int16_t max16(std::int16_t a, std::int16_t b) { return a > b ? a : b; }

constexpr std::int16_t ROOT_BOUND = 32767;

std::int16_t plus(std::int16_t base, std::uint8_t real_depth) { return static_cast<std::int16_t>(base + real_depth); }

// Score of a side without moves: stalemate 0, otherwise mated (in check or
// its king already captured).
std::int16_t no_move_score(const Game& game, std::int16_t mate_base, std::uint8_t real_depth) {
    if (game.king_exists(game.player()) && !game.in_check()) return 0;
    return plus(mate_base, real_depth);
}

// A White-relative score from `side`'s point of view, in plain integers
// (32768 for a White score of -32768 seen by Black); the 16-bit searches
// take it back to 16 bits, where that one value wraps to itself.
constexpr int relative_to(Player side, std::int16_t white_score) { return static_cast<int>(side) * white_score; }
constexpr std::int16_t relative_to_16(Player side, std::int16_t white_score) {
    return static_cast<std::int16_t>(relative_to(side, white_score));
}

// move_score, inlined where the search orders its lists.
inline std::uint32_t ordering_key(Move m, std::optional<Move> pv_move, std::optional<Move> killer_move,
                                  const History& history) {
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

// A node's moves in stable ascending order of their ordering keys (ties in
// generation order), produced one at a time: most nodes cut off after a
// move or two, so sorting the whole list would be mostly wasted. Every key
// is computed once, up front, as a sort would: the history counters change
// while the node's children are searched, and the order must not follow.
// The key is paired with the move's place in the generated list, so that a
// selection of the smallest pair is exactly the stable sort's next move,
// however the moves not yet taken have been swapped around.
class MoveOrder {
public:
    MoveOrder(MoveList& moves, std::optional<Move> pv_move, std::optional<Move> killer, const History& history)
        : moves_(moves) {
        for (std::size_t i = 0; i < moves.size(); ++i)
            keys_[i] = static_cast<std::uint64_t>(ordering_key(moves[i], pv_move, killer, history)) << 9 | i;
    }
    [[nodiscard]] std::size_t size() const { return moves_.size(); }
    // The move at place i of the order (i at most one past the last place asked).
    Move at(std::size_t i) {
        if (i == sorted_) {
            std::size_t best = i;
            for (std::size_t j = i + 1; j < moves_.size(); ++j)
                if (keys_[j] < keys_[best]) best = j;
            std::swap(keys_[i], keys_[best]);
            std::swap(moves_[i], moves_[best]);
            ++sorted_;
        }
        return moves_[i];
    }

private:
    static_assert(MAX_MOVES <= 512, "the generation index takes 9 bits of a key");
    MoveList& moves_;
    std::uint64_t keys_[MAX_MOVES];
    std::size_t sorted_ = 0;
};

// The table's store rules, applied through the writer that the node's
// own probe returned: the old entry they compare with is the one held at
// the store, which the node's subtree may have written since the probe.
void store_inner(TranspositionTable::Writer& writer, const TableEntry& entry) {
    const std::optional<TableEntry> old = writer.current();
    if (!old || old->depth < entry.depth || (old->depth == entry.depth && entry.flag == NodeType::Exact))
        writer.write(entry);
}

void store_root(TranspositionTable::Writer& writer, const TableEntry& entry) {
    const std::optional<TableEntry> old = writer.current();
    if (!old || old->depth <= entry.depth) writer.write(entry);
}

// Tells the front-end mode's pulse where the search is.
[[gnu::noinline]] void beat(SearchContext& context) {
    LivePulse& pulse = *context.pulse;
    pulse.state.nodes = pulse.earlier_nodes + context.nodes;
    pulse.state.table_size = context.table.size();
    pulse.sink(pulse.state);
}

// The reading of the flag behind frontier_stop, kept out of the hot path.
// A stop is sticky: every later frontier node of the context stops at once.
[[gnu::noinline]] bool poll_stop_flag(SearchContext& context) {
    if (!context.stopped) {
        if (context.polls_left != 0) {
            --context.polls_left;
            if (context.continue_running.load(std::memory_order_acquire)) {
                context.nodes_until_poll = POLL_INTERVAL;
                if (context.pulse) beat(context);
                return false;
            }
        }
        context.stopped = true;
    }
    context.nodes_until_poll = 1;
    return true;
}

// Called on entry to every depth-1 and quiescence node: true when the
// search must stop, read from the flag once every POLL_INTERVAL calls (and
// on the first), or when the context's polls are used up.
inline bool frontier_stop(SearchContext& context) {
    if (--context.nodes_until_poll != 0) return false;
    return poll_stop_flag(context);
}

// What a stopped frontier node returns: its parent's score for the move
// becomes +32,767, which ends the parent's loop at its next child, so a
// stopped frontier search unwinds (taking its moves back) after a few nodes
// a level. The value itself is discarded: the full-width node above sees
// `stopped` and returns empty.
constexpr std::int16_t STOPPED_SCORE = -32767;

std::optional<Move> as_optional(Move m) {
    if (m.is_none()) return std::nullopt;
    return m;
}

}  // namespace

std::uint32_t move_score(Move m, std::optional<Move> pv_move, std::optional<Move> killer_move, const History& history) {
    return ordering_key(m, pv_move, killer_move, history);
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

namespace {

std::int16_t quiescence(Game& game, SearchContext& context, std::int16_t alpha, std::int16_t beta,
                        std::uint8_t real_depth);
std::int16_t quiescence_by_value(Game& game, SearchContext& context, std::int16_t alpha, std::int16_t beta,
                                 std::uint8_t real_depth);

// The value a quiescence child would return for `m`, searched with the
// window (-beta, -alpha) after the move, negated back. When the child's
// stand-pat alone reaches its beta, the child returns at once without
// looking at the board again, so its result follows from the score the move
// would leave and the move need not be made. Moves whose make and unmake
// leave a lasting change (a king rescored in the endgame) are always played.
// BY_VALUE: the child is searched by quiescence_by_value (the parent's
// order is free, so is the child's).
template <bool BY_VALUE>
std::int16_t quiescence_child(Game& game, SearchContext& context, Move m, std::int16_t alpha, std::int16_t beta,
                              std::uint8_t real_depth) {
    if (!game.unmake_rescores(m)) {
        const std::int16_t child_stand_pat = relative_to_16(the_other(game.player()), game.score_after(m));
        const std::int16_t child_beta = neg(alpha);
        if (max16(neg(beta), child_stand_pat) >= child_beta) {
            ++context.nodes;
            return neg(child_beta);
        }
    }
    game.push(m);
    const auto child_depth = static_cast<std::uint8_t>(real_depth + 1);
    const std::int16_t score = neg(BY_VALUE ? quiescence_by_value(game, context, neg(beta), neg(alpha), child_depth)
                                            : quiescence(game, context, neg(beta), neg(alpha), child_depth));
    game.pop(m);
    return score;
}

// The depth-1 and quiescence searches with plain 16-bit results:
// when stopped (context.stopped) they return STOPPED_SCORE and the result
// means nothing. Callers test the context instead of every child's result.
//
// The quiescence search returns beta on a cut-off and alpha otherwise, and
// uses neither the table, the killers nor the history: its result for a
// window is the minimax value of its tree clamped to the window, whatever
// order it tries the moves in. The order matters only where making and
// taking back a move leaves a trace on the game (Game::order_free): there
// the moves are tried in generation order, elsewhere the most valuable
// victim first (quiescence_by_value), which cuts off far sooner.
std::int16_t quiescence(Game& game, SearchContext& context, std::int16_t alpha, std::int16_t beta,
                        std::uint8_t real_depth) {
    if (game.order_free()) return quiescence_by_value(game, context, alpha, beta, real_depth);
    ++context.nodes;
    if (frontier_stop(context)) return STOPPED_SCORE;
    const std::int16_t stand_pat = relative_to_16(game.player(), game.score());
    alpha = max16(alpha, stand_pat);
    if (alpha >= beta) return beta;
    // Only the tactical moves are searched, generated a piece at a time so
    // that a cut-off saves the later pieces' generation; the full
    // pseudo-legal list matters only for telling whether the side has any
    // move at all.
    bool generated = false;
    MoveList moves;
    for (std::uint64_t pieces = game.tactical_candidates(); pieces; pieces &= pieces - 1) {
        moves.clear();
        game.append_piece_tactical_moves(moves, std::countr_zero(pieces));
        for (const Move m : moves) {
            generated = true;
            alpha = max16(alpha, quiescence_child<false>(game, context, m, alpha, beta, real_depth));
            if (alpha >= beta) return beta;
        }
    }
    if (!generated && !game.has_pseudo_legal_move()) return no_move_score(game, MATE_QUIESCENCE, real_depth);
    return alpha;
}

// The quiescence search where the order is free: the victims by value, the
// king first, then the queens, the promotions without capture, the rooks,
// bishops, knights and pawns; for each victim the cheapest capturer first
// (Game::append_tactical_captures_of). The captures of one victim are
// generated only when the search gets to it, so a cut-off also saves the
// generation of the rest. Every node below is order free too: no move
// brings back a king's old score or a square's missing key.
std::int16_t quiescence_by_value(Game& game, SearchContext& context, std::int16_t alpha, std::int16_t beta,
                                 std::uint8_t real_depth) {
    ++context.nodes;
    if (frontier_stop(context)) return STOPPED_SCORE;
    const std::int16_t stand_pat = relative_to_16(game.player(), game.score());
    alpha = max16(alpha, stand_pat);
    if (alpha >= beta) return beta;
    const Player us = game.player();
    // A side whose king is gone has no move at all.
    if (!game.king_exists(us)) return no_move_score(game, MATE_QUIESCENCE, real_depth);
    const Player them = the_other(us);

    const Game::CaptureTargets targets = game.capture_targets();
    bool generated = false;
    MoveList moves;
    // Searches the moves gathered in `moves`; true on a cut-off.
    auto search_gathered = [&] {
        for (const Move m : moves) {
            generated = true;
            alpha = max16(alpha, quiescence_child<true>(game, context, m, alpha, beta, real_depth));
            if (alpha >= beta) return true;
        }
        return false;
    };
    // Most nodes have no tactical move at all.
    std::uint64_t left = targets.victims;
    bool promotions = targets.promotions;
    for (const PieceType victim :
         {PieceType::King, PieceType::Queen, PieceType::Rook, PieceType::Bishop, PieceType::Knight, PieceType::Pawn}) {
        if (!left && !promotions) break;
        if (victim == PieceType::Rook && promotions) {
            promotions = false;
            moves.clear();
            game.append_quiet_promotions(moves);
            if (search_gathered()) return beta;
        }
        const std::uint64_t these = game.pieces_of(victim, them) & left;
        left &= ~these;
        for (std::uint64_t b = these; b; b &= b - 1) {
            moves.clear();
            game.append_tactical_captures_of(moves, std::countr_zero(b), targets);
            if (search_gathered()) return beta;
        }
    }
    if (!generated && !game.has_pseudo_legal_move()) return no_move_score(game, MATE_QUIESCENCE, real_depth);
    return alpha;
}

// Every pseudo-legal move in generation order, without ordering or table,
// each answered by the quiescence search; the moves are generated one piece
// at a time, so that a cut-off saves generating the later pieces' moves.
//
// A quiet move (no capture, no promotion) whose score from this side's view
// stays at or below alpha gives alpha back unchanged (quiescence_child
// settles it by the child's stand-pat, which reaches the child's beta), so
// for a piece other than the king whose quiet moves cannot lift the static
// score above alpha, bounded by the best and worst square of its type, only
// its captures, promotions and en-passant captures are generated, and of
// the others only the quiet moves that lift it above alpha. The bound
// holds in plain integers within the 16-bit range, where no score wraps; it
// stays valid for the whole node because alpha only rises and, with the
// kings' scores settled, no move changes the score for good. Kings are
// always generated in full: in the endgame each of their moves may rescore
// them, and castling moves two pieces.
std::int16_t depth_1(Game& game, SearchContext& context, std::int16_t alpha, std::int16_t beta,
                     std::uint8_t real_depth) {
    ++context.nodes;
    if (frontier_stop(context)) return STOPPED_SCORE;
    const Player us = game.player();
    if (!game.king_exists(us)) return no_move_score(game, MATE_DEPTH_1, real_depth);

    const bool may_skip = game.scores_settled();
    const int stand_pat = relative_to(us, game.score());
    const int king = game.get_king_position(us).as_usize();

    bool generated = false;
    bool skipped = false;
    MoveList moves;
    for (std::uint64_t own = game.pieces_of(us); own; own &= own - 1) {
        const int sq = std::countr_zero(own);
        moves.clear();
        bool filtered = may_skip && sq != king;
        Game::ScoreBounds gain{};
        if (filtered) {
            gain = game.quiet_move_bounds(sq);
            filtered = stand_pat + gain.worst >= -32767;
        }
        if (!filtered) {
            game.append_piece_moves(moves, sq);
        } else if (stand_pat + gain.best <= alpha) {
            game.append_piece_captures(moves, sq);
            skipped = true;
        } else {
            game.append_piece_moves_gaining(moves, sq, alpha - stand_pat);
            skipped = true;
        }
        for (const Move m : moves) {
            generated = true;
            alpha = max16(alpha, quiescence_child<false>(game, context, m, alpha, beta, real_depth));
            if (alpha >= beta) return alpha;
        }
    }
    if (!generated && !(skipped && game.has_pseudo_legal_move())) return no_move_score(game, MATE_DEPTH_1, real_depth);
    return alpha;
}

}  // namespace

std::optional<std::int16_t> quiescence_search(Game& game, SearchContext& context, std::int16_t alpha, std::int16_t beta,
                                              std::uint8_t real_depth) {
    const std::int16_t score = quiescence(game, context, alpha, beta, real_depth);
    if (context.stopped) return std::nullopt;
    return score;
}

std::optional<std::int16_t> get_best_move_score_depth_1(Game& game, SearchContext& context, std::int16_t alpha,
                                                        std::int16_t beta, std::uint8_t real_depth) {
    const std::int16_t score = depth_1(game, context, alpha, beta, real_depth);
    if (context.stopped) return std::nullopt;
    return score;
}

namespace {

// Fetches the table slot of the position `m` would lead to, early
// (Game::probable_hash_after: for a normal move; a wrong guess costs a
// wasted fetch and nothing else). Inlined by force: the compiler takes a prefetch for an instruction without
// effect and would drop a separate function made of one, calls and all.
[[gnu::always_inline]] inline void prefetch_child(const Game& game, const TranspositionTable& table, Move m) {
    if (const std::optional<std::uint64_t> key = game.probable_hash_after(m)) table.prefetch(*key);
}

// The move loop of a full-width node and of the root, one null-window
// scheme for both: the first three moves with the full window (-beta,
// -alpha), every later one first with the null window (-alpha - 1, -alpha)
// and searched again with (-beta, -test score) only when that beats the
// best score. The root is the case alpha = best
// score, beta = +32,767, real depth 0, in which a re-searched move's score
// becomes alpha whatever it is and nothing cuts off; an inner node raises
// alpha only, and on alpha >= beta sets its killer, rewards the move's
// history and leaves the loop. `alpha`, `best_score` and `best_move` are
// updated in place; false when the search was stopped (the move being
// searched is then left made on `game`).
template <bool AT_ROOT>
bool search_moves(Game& game, SearchContext& context, MoveOrder& moves, std::uint8_t remaining_depth,
                  std::uint8_t real_depth, std::int16_t& alpha, std::int16_t beta, std::int16_t& best_score,
                  Move& best_move) {
    const auto child_remaining = static_cast<std::uint8_t>(remaining_depth - 1);
    const auto child_real = static_cast<std::uint8_t>(real_depth + 1);
    // Searches the move's child with the window (lo, hi) of the child's side
    // and returns its score for this side; empty when stopped, and then the
    // move is not taken back.
    auto child_score = [&](Move m, std::int16_t lo, std::int16_t hi) -> std::optional<std::int16_t> {
        game.push(m);
        const std::optional<std::int16_t> child =
            get_best_move_score(game, context, child_remaining, child_real, lo, hi);
        if (!child) return std::nullopt;
        game.pop(m);
        return neg(*child);
    };

    // Each child's slot is fetched while the previous child is searched.
    if (moves.size() != 0) prefetch_child(game, context.table, moves.at(0));
    for (std::size_t i = 0; i < moves.size(); ++i) {
        const Move m = moves.at(i);
        if (i + 1 < moves.size()) prefetch_child(game, context.table, moves.at(i + 1));
        if (AT_ROOT && context.pulse) {
            context.pulse->state.move = m;
            context.pulse->state.move_number = i + 1;
            beat(context);
        }
        if (i < 3) {
            const std::optional<std::int16_t> score = child_score(m, neg(beta), neg(alpha));
            if (!score) return false;
            if (*score > best_score) {
                best_move = m;
                best_score = *score;
            }
            alpha = max16(alpha, *score);
        } else {
            const std::optional<std::int16_t> test_score = child_score(m, minus_one(neg(alpha)), neg(alpha));
            if (!test_score) return false;
            if (*test_score <= best_score) continue;
            const std::optional<std::int16_t> score = child_score(m, neg(beta), neg(*test_score));
            if (!score) return false;
            best_score = *score;
            best_move = m;
            alpha = AT_ROOT ? *score : max16(alpha, *score);
        }
        if (!AT_ROOT && alpha >= beta) {
            context.killer_moves[real_depth] = m;
            if (const std::optional<int> index = m.index_history())
                reward_history(context.history, *index, remaining_depth);
            break;
        }
    }
    return true;
}

}  // namespace

std::optional<std::int16_t> get_best_move_score(Game& game, SearchContext& context, std::uint8_t remaining_depth,
                                                std::uint8_t real_depth, std::int16_t alpha, std::int16_t beta) {
    if (!context.continue_running.load(std::memory_order_acquire)) return std::nullopt;
    ++context.nodes;

    const std::int16_t initial_alpha = alpha;
    TranspositionTable::Probe probe = context.table.probe(game.get_hash());
    std::optional<Move> pv_move;
    if (const std::optional<TableEntry>& entry = probe.entry) {
        if (entry->depth >= remaining_depth) {
            const std::int16_t score = context.relative_mates ? from_table(entry->score, real_depth) : entry->score;
            switch (entry->flag) {
                case NodeType::Exact: return score;
                case NodeType::LowerBound:
                    if (score >= beta) return score;
                    break;
                case NodeType::UpperBound:
                    if (score <= alpha) return score;
                    break;
            }
        }
        pv_move = entry->pv;
    }

    if (remaining_depth == 0) return quiescence_search(game, context, alpha, beta, real_depth);
    if (remaining_depth == 1) return get_best_move_score_depth_1(game, context, alpha, beta, real_depth);

    // The stored move and the killer move come first in the order when they
    // are legal here: their slots are fetched while the moves are generated
    // and ordered.
    if (pv_move) prefetch_child(game, context.table, *pv_move);
    if (!context.killer_moves[real_depth].is_none())
        prefetch_child(game, context.table, context.killer_moves[real_depth]);
    MoveList moves;
    game.get_moves(moves, true);
    if (moves.empty()) return no_move_score(game, MATE_FULL, real_depth);

    MoveOrder order(moves, pv_move, as_optional(context.killer_moves[real_depth]), context.history);

    std::int16_t best_score = -32768;
    Move best_move = NO_MOVE;
    if (!search_moves<false>(game, context, order, remaining_depth, real_depth, alpha, beta, best_score, best_move))
        return std::nullopt;

    NodeType flag = NodeType::Exact;
    if (best_score <= initial_alpha) flag = NodeType::UpperBound;
    else if (best_score >= beta) flag = NodeType::LowerBound;
    const std::int16_t stored = context.relative_mates ? to_table(best_score, real_depth) : best_score;
    store_inner(probe.writer, TableEntry{stored, as_optional(best_move), remaining_depth, flag});
    return alpha;
}

namespace {

// Repetition avoidance at the root: when the last recorded move repeats the
// one five places from the end, the root side's own move of two turns ago
// is not played again. Its first occurrence in `moves`, if any, is replaced
// by the list's last move (the list shrinks by one, its order changes).
void drop_repeating_move(MoveList& moves, std::span<const Move> played) {
    const std::size_t n = played.size();
    // A single legal move stays, whatever it repeats: the front-end mode
    // searches it (the default mode has returned it before this).
    if (moves.size() < 2 || n <= 4 || played[n - 1] != played[n - 5]) return;
    const Move repetition_move = played[n - 4];
    for (std::size_t i = 0; i < moves.size(); ++i) {
        if (moves[i] == repetition_move) {
            moves[i] = moves.back();
            moves.pop_back();
            return;
        }
    }
}

// The root search on `context`, filling `found` (all but its nodes). The
// front-end mode (context.relative_mates) searches a single legal move too.
void search_root_moves(Game& game, SearchContext& context, std::uint8_t depth, RootSearch& found) {
    MoveList moves;
    game.get_moves(moves, true);
    if (!moves.empty()) found.first_move = moves[0];
    if (moves.size() == 1 && !context.relative_mates) {
        found.result = RootResult{moves[0], 0, true};
        return;
    }
    drop_repeating_move(moves, game.get_move_stack());

    TranspositionTable::Probe probe = context.table.probe(game.get_hash());
    std::optional<Move> pv_move;
    if (const std::optional<TableEntry>& entry = probe.entry) {
        if (entry->depth >= depth && entry->flag == NodeType::Exact) {
            found.result = RootResult{entry->pv, entry->score, false};
            return;
        }
        pv_move = entry->pv;
    }

    MoveOrder order(moves, pv_move, std::nullopt, context.history);
    if (!moves.empty()) found.first_move = order.at(0);

    std::int16_t alpha = -ROOT_BOUND;
    std::int16_t best_score = -ROOT_BOUND;
    Move best_move = NO_MOVE;
    if (!search_moves<true>(game, context, order, depth, 0, alpha, ROOT_BOUND, best_score, best_move)) {
        found.partial_best = as_optional(best_move);
        return;
    }

    store_root(probe.writer, TableEntry{best_score, as_optional(best_move), depth, NodeType::Exact});
    found.result = RootResult{as_optional(best_move), best_score, false};
}

// The root search among `allowed` only (a subset of the legal moves, in
// any order): the legal moves that are in it, in generation order, less the
// repeating move while another one is left, ordered and searched like the
// root's. The table's root entry neither ends it nor is written by it: that
// entry holds the best of all the moves, which may not be among these; its
// move only orders them. An allowed set of one move is searched like any
// other.
void search_root_moves_among(Game& game, SearchContext& context, std::uint8_t depth, std::span<const Move> allowed,
                             RootSearch& found) {
    MoveList legal;
    game.get_moves(legal, true);
    MoveList moves;
    for (const Move m : legal)
        if (std::find(allowed.begin(), allowed.end(), m) != allowed.end()) moves.push_back(m);
    if (moves.empty()) return;
    found.first_move = moves[0];
    if (moves.size() > 1) drop_repeating_move(moves, game.get_move_stack());

    std::optional<Move> pv_move;
    if (const std::optional<TableEntry> entry = context.table.get(game.get_hash())) pv_move = entry->pv;
    MoveOrder order(moves, pv_move, std::nullopt, context.history);

    std::int16_t alpha = -ROOT_BOUND;
    std::int16_t best_score = -ROOT_BOUND;
    Move best_move = NO_MOVE;
    const bool completed = search_moves<true>(game, context, order, depth, 0, alpha, ROOT_BOUND, best_score, best_move);
    // The order has brought the first move searched to the list's front.
    found.first_move = moves[0];
    if (!completed) {
        found.partial_best = as_optional(best_move);
        return;
    }
    found.result = RootResult{as_optional(best_move), best_score, false};
}

}  // namespace

namespace {

// The context of a front-end root search of `depth` (already clamped): mates
// kept in the table relative to their nodes (to_table), and the pulse, when
// given, told that an iteration of `depth` begins.
SearchContext front_end_context(TranspositionTable& table, const std::atomic<bool>& continue_running, History& history,
                                std::uint8_t depth, LivePulse* pulse, std::uint64_t polls) {
    SearchContext context{table, continue_running, history};
    context.polls_left = polls;
    context.relative_mates = true;
    context.pulse = pulse;
    if (pulse) {
        pulse->state.depth = depth;
        pulse->state.move = NO_MOVE;
        pulse->state.move_number = 0;
        pulse->state.table_max = table.max_entries();
    }
    return context;
}

}  // namespace

RootSearch search_root_among(Game game, TranspositionTable& table, const std::atomic<bool>& continue_running,
                             History& history, std::uint8_t depth, std::span<const Move> allowed, std::uint64_t polls,
                             LivePulse* pulse) {
    depth = std::clamp<std::uint8_t>(depth, 1, MAX_SEARCH_DEPTH);
    // Only the front-end mode searches among some root moves.
    SearchContext context = front_end_context(table, continue_running, history, depth, pulse, polls);
    RootSearch found;
    search_root_moves_among(game, context, depth, allowed, found);
    found.nodes = context.nodes;
    return found;
}

std::optional<Move> RootSearch::answer() const {
    if (result && result->best_move) return result->best_move;
    if (!result && partial_best) return partial_best;
    return first_move;
}

RootSearch search_root(Game game, TranspositionTable& table, const std::atomic<bool>& continue_running,
                       History& history, std::uint8_t depth, std::uint64_t polls) {
    // Deeper iterations would use killer slots past the array's end and could
    // carry a history counter past 16 bits; see MAX_SEARCH_DEPTH.
    if (depth > MAX_SEARCH_DEPTH) depth = MAX_SEARCH_DEPTH;
    if (depth == 0) depth = 1;
    // The killer slots start empty with every root search.
    SearchContext context{table, continue_running, history};
    context.polls_left = polls;
    RootSearch found;
    search_root_moves(game, context, depth, found);
    found.nodes = context.nodes;
    return found;
}

RootSearch search_root_front_end(Game game, TranspositionTable& table, const std::atomic<bool>& continue_running,
                                 History& history, std::uint8_t depth, LivePulse* pulse, std::uint64_t polls) {
    depth = std::clamp<std::uint8_t>(depth, 1, MAX_SEARCH_DEPTH);
    SearchContext context = front_end_context(table, continue_running, history, depth, pulse, polls);
    // The root counts as a visited node, so that an iteration answered at
    // once by the root's own entry still counts one.
    ++context.nodes;
    RootSearch found;
    search_root_moves(game, context, depth, found);
    found.nodes = context.nodes;
    return found;
}

std::optional<RootResult> get_best_move_entry(Game game, const std::atomic<bool>& continue_running, std::uint8_t depth,
                                              TranspositionTable& table, History& history) {
    return search_root(std::move(game), table, continue_running, history, depth).result;
}

RootSearch get_fallback_move(const Game& game, TranspositionTable& table, std::uint64_t node_budget) {
    const std::atomic<bool> always_running(true);
    History history{};
    return search_root(game.clone(), table, always_running, history, 1, node_budget / POLL_INTERVAL);
}

void read_principal_variation(const Game& game, const TranspositionTable& table, std::uint8_t depth, MoveList& pv) {
    Game line = game.clone();
    for (int i = 0; i < depth; ++i) {
        const std::optional<TableEntry> entry = table.get(line.get_hash());
        if (!entry || !entry->pv) break;
        if (line.free_states() < 2) break;
        line.push(*entry->pv);
        pv.push_back(*entry->pv);
    }
}

int material_edge(const Game& game) {
    int edge = 0;
    for (int sq = 0; sq < 64; ++sq) {
        const std::optional<Piece> piece = game.get_position(Position::from_index(sq));
        if (!piece || piece->piece_type == PieceType::King) continue;
        const int value = 100 * piece->material_value();
        edge += piece->owner == game.player() ? value : -value;
    }
    return edge;
}

std::uint8_t resume_depth(const Game& game, const TranspositionTable& table) {
    if (const std::optional<TableEntry> entry = table.get(game.get_hash());
        entry && entry->flag == NodeType::Exact && entry->depth > 0)
        return entry->depth;
    return 1;
}

IterationReport iteration_report(const Game& game, const TranspositionTable& table, std::uint8_t depth,
                                 const RootSearch& search, std::uint64_t nodes, int edge) {
    const RootResult& result = *search.result;
    IterationReport iteration{depth, result.score, table.size(), {}, nodes, table.max_entries()};
    if (result.is_only_move) iteration.root = RootKind::OnlyMove;
    else if (!search.first_move) iteration.root = game.in_check() ? RootKind::Checkmate : RootKind::Stalemate;
    iteration.material_edge = edge;
    return iteration;
}

namespace {

// Whether the run ends after an iteration of `depth` that scored `score`
// (the default mode's rule, or the front-end mode's: see FrontEndSearch).
bool ends_on_score(std::int16_t score, std::uint8_t depth, bool has_moves, const FrontEndSearch& front_end) {
    if (!front_end.enabled) return is_proven_mate(score);
    if (!has_moves) return true;
    if (front_end.infinite || !is_proven_mate(score)) return false;
    return mate_plies(score) + 2 <= depth;
}

}  // namespace

std::optional<Move> get_best_move_until_stop(const Game& game, TranspositionTable& table,
                                             const std::atomic<bool>& continue_running,
                                             std::optional<std::uint8_t> max_depth, const IterationSink& report) {
    return get_best_move_until_stop(game, table, continue_running, max_depth, report, FrontEndSearch{});
}

std::optional<Move> get_best_move_until_stop(const Game& game, TranspositionTable& table,
                                             const std::atomic<bool>& continue_running,
                                             std::optional<std::uint8_t> max_depth, const IterationSink& report,
                                             const FrontEndSearch& front_end) {
    History history{};
    std::uint8_t depth = resume_depth(game, table);
    const int edge = report ? material_edge(game) : 0;

    std::optional<Move> found_move;
    std::uint64_t nodes = 0;
    while (true) {
        std::optional<LivePulse> pulse;
        if (front_end.enabled && front_end.pulse) pulse.emplace(LivePulse{front_end.pulse, {}, nodes});
        RootSearch search = front_end.enabled ? search_root_front_end(game.clone(), table, continue_running, history,
                                                                      depth, pulse ? &*pulse : nullptr)
                                              : search_root(game.clone(), table, continue_running, history, depth);
        nodes += search.nodes;
        if (!search.result && front_end.enabled && !found_move) {
            // Stopped before the first line: one depth-1 search bounded by
            // work instead (see FrontEndSearch).
            const std::atomic<bool> always_running(true);
            RootSearch first = search_root_front_end(game.clone(), table, always_running, history, 1, nullptr,
                                                     FALLBACK_NODES / POLL_INTERVAL);
            nodes += first.nodes;
            if (!first.result) return found_move;
            search = std::move(first);
        }
        if (!search.result) return found_move;
        const std::optional<RootResult>& result = search.result;
        found_move = result->best_move;

        if (report) {
            IterationReport iteration = iteration_report(game, table, depth, search, nodes, edge);
            read_principal_variation(game, table, depth, iteration.pv);
            report(iteration);
        }

        if (result->is_only_move) return found_move;
        if (max_depth && depth >= *max_depth) return found_move;
        if (ends_on_score(result->score, depth, search.first_move.has_value(), front_end)) return found_move;
        // The deepest iteration the search supports ends the run like a
        // depth limit would (a bare-kings position gets there quickly).
        if (depth >= MAX_SEARCH_DEPTH) return found_move;
        ++depth;
    }
}

}  // namespace korvane
