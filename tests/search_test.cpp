// The search: table probe and store rules at inner nodes and at the root,
// mate and stalemate scores, the depth-1 and quiescence searches, the
// iterative deepening with its iteration reports and stop rules, repetition
// avoidance, stopping, and a differential check against a plain model of
// the same rules over many positions.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <iostream>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <streambuf>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "chess/game.hpp"
#include "search/search.hpp"
#include "support/chess_helpers.hpp"
#include "support/line_capture.hpp"
#include "support/move_texts.hpp"
#include "support/reference_search.hpp"

using namespace korvane;
using korvane::testing::entry;
using korvane::testing::game_of;
using korvane::testing::legal_move;
using korvane::testing::LineCapture;
using korvane::testing::move_texts;
using korvane::testing::reference_depth_1;
using korvane::testing::reference_quiescence;

namespace {

// Plays UCI moves separated by spaces as recorded game moves.
void play(Game& game, std::string_view moves) {
    std::istringstream in{std::string(moves)};
    std::string word;
    while (in >> word) game.push_history(legal_move(game, word));
}

// One iteration's report with its principal variation as UCI text, the
// moves separated by single spaces ("" when it is empty).
struct Iteration {
    int depth = 0;
    int score = 0;
    std::size_t nodes = 0;
    std::string pv;
    bool operator==(const Iteration&) const = default;
};

void PrintTo(const Iteration& i, std::ostream* os) {
    *os << "{depth " << i.depth << ", score " << i.score << ", nodes " << i.nodes << ", pv \"" << i.pv << "\"}";
}

Iteration iteration_of(const IterationReport& report) {
    Iteration i{report.depth, report.score, report.table_size, ""};
    for (const Move m : report.pv) {
        if (!i.pv.empty()) i.pv += ' ';
        i.pv += m.uci_notation();
    }
    return i;
}

struct Deepening {
    std::vector<Iteration> iterations;
    std::optional<Move> move;
};

// Runs the deepening, collecting its reports; the search itself must print
// nothing.
Deepening deepen(const Game& game, TranspositionTable& table, const std::atomic<bool>& running,
                 std::optional<std::uint8_t> max_depth) {
    Deepening d;
    LineCapture capture;
    d.move = get_best_move_until_stop(game, table, running, max_depth,
                                      [&](const IterationReport& r) { d.iterations.push_back(iteration_of(r)); });
    EXPECT_TRUE(capture.lines().empty()) << "the search printed " << capture.lines().front();
    EXPECT_EQ(capture.partial(), "") << "the search printed a partial line";
    return d;
}

std::string uci_of(const std::optional<Move>& m) { return m ? m->uci_notation() : std::string("none"); }

// A context of its own under a flag that stays set, for calling the
// quiescence and depth-1 searches (neither uses the table, killers or
// history).
struct FrontierContext {
    TranspositionTable table{16};
    const std::atomic<bool> running{true};
    History history{};
    SearchContext context{table, running, history};
};

std::int16_t quiescence(Game& game, std::int16_t alpha, std::int16_t beta, std::uint8_t real_depth) {
    FrontierContext f;
    const std::optional<std::int16_t> score = quiescence_search(game, f.context, alpha, beta, real_depth);
    EXPECT_TRUE(score.has_value());
    return score.value_or(0);
}

std::int16_t depth_1(Game& game, std::int16_t alpha, std::int16_t beta, std::uint8_t real_depth) {
    FrontierContext f;
    const std::optional<std::int16_t> score = get_best_move_score_depth_1(game, f.context, alpha, beta, real_depth);
    EXPECT_TRUE(score.has_value());
    return score.value_or(0);
}

const char* flag_name(NodeType f) {
    switch (f) {
        case NodeType::Exact: return "Exact";
        case NodeType::LowerBound: return "LowerBound";
        case NodeType::UpperBound: return "UpperBound";
    }
    return "?";
}

constexpr std::string_view FOOLS_MATE = "rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3";  // White mated
constexpr std::string_view STALEMATE = "7k/5Q2/6K1/8/8/8/8/8 b - - 0 1";  // Black stalemated
constexpr std::string_view ONLY_MOVE = "k7/8/8/8/8/8/1r6/K7 w - - 0 1";   // Kxb2 is White's only move
constexpr std::string_view MATE_IN_ONE = "6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1";
constexpr std::string_view KIWIPETE = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1";
// Black is in check from the rook and White may take the king: a position
// the search meets after a pseudo-legal move that leaves the king attacked.
constexpr std::string_view KING_EN_PRISE = "4k3/8/8/8/8/8/8/K3R3 w - - 0 1";
// Every pawn blocked, no captures: the kings alone move, the table settles
// every node and deepening runs to its last depth in a moment.
constexpr std::string_view LOCKED_PAWNS = "4k3/8/8/1p1p1p1p/pPpPpPpP/P1P1P1P1/8/4K3 w - - 0 1";

}  // namespace

// ---------------------------------------------------------------------------
// Inner-node probe

TEST(InnerProbe, WhichEntriesEndTheNode) {
    // Start position, real depth 1. A returned entry gives back its own,
    // unmistakable score and leaves killers, history and table untouched; an
    // entry that does not end the node has its pv searched first, which the
    // narrow window (-32000, -30000) makes the cutting move and the killer.
    constexpr std::int16_t ALPHA = -32000, BETA = -30000;
    struct Case {
        const char* what;
        NodeType flag;
        std::uint8_t entry_depth;
        std::uint8_t remaining_depth;
        std::int16_t score;
        bool returns;
    };
    const Case cases[] = {
        {"exact, equal depth", NodeType::Exact, 2, 2, 4321, true},
        {"exact, deeper", NodeType::Exact, 9, 2, 4321, true},
        {"exact at remaining depth 0", NodeType::Exact, 0, 0, 4321, true},
        {"exact at remaining depth 1", NodeType::Exact, 1, 1, 4321, true},
        {"exact, deeper, at remaining depth 0", NodeType::Exact, 3, 0, -4321, true},
        {"exact, shallower", NodeType::Exact, 1, 2, 4321, false},
        {"exact, shallower, at remaining depth 1", NodeType::Exact, 0, 1, 4321, false},
        {"lower bound equal to beta", NodeType::LowerBound, 2, 2, BETA, true},
        {"lower bound above beta", NodeType::LowerBound, 2, 2, 100, true},
        {"lower bound one below beta", NodeType::LowerBound, 2, 2, BETA - 1, false},
        {"lower bound at beta, shallower", NodeType::LowerBound, 1, 2, BETA, false},
        {"lower bound at beta, remaining depth 0", NodeType::LowerBound, 0, 0, BETA, true},
        {"upper bound equal to alpha", NodeType::UpperBound, 2, 2, ALPHA, true},
        {"upper bound below alpha", NodeType::UpperBound, 2, 2, ALPHA - 100, true},
        {"upper bound one above alpha", NodeType::UpperBound, 2, 2, ALPHA + 1, false},
        {"upper bound at alpha, shallower", NodeType::UpperBound, 1, 2, ALPHA, false},
        {"upper bound at alpha, remaining depth 1", NodeType::UpperBound, 5, 1, ALPHA, true},
    };
    const std::atomic<bool> running{true};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Game game;
        const std::string fen = game.fen();
        const Move pv = legal_move(game, "e2e4");
        TranspositionTable table(1000);
        const TableEntry stored = entry(c.score, pv, c.entry_depth, c.flag);
        table.insert(game.get_hash(), stored);
        History history{};
        SearchContext context{table, running, history};
        KillerMoves& killers = context.killer_moves;
        const std::optional<std::int16_t> score = get_best_move_score(game, context, c.remaining_depth, 1, ALPHA, BETA);
        ASSERT_TRUE(score.has_value());
        EXPECT_EQ(game.fen(), fen);
        if (c.returns) {
            EXPECT_EQ(*score, c.score);
            EXPECT_EQ(table.size(), 1u);
            EXPECT_EQ(table.get(game.get_hash()), stored);
            EXPECT_EQ(killers[1], NO_MOVE);
            for (const std::uint16_t h : history) EXPECT_EQ(h, 0);
        } else if (c.remaining_depth >= 2) {
            // Searched: the pv move went first and cut off (the fail-hard
            // result may equal beta, so the score alone does not tell).
            EXPECT_GE(*score, BETA);
            EXPECT_EQ(killers[1], pv);
            EXPECT_EQ(history[4 * 64 + 28], c.remaining_depth * c.remaining_depth * c.remaining_depth);
            const std::optional<TableEntry> now = table.get(game.get_hash());
            ASSERT_TRUE(now.has_value());
            if (c.entry_depth < c.remaining_depth) {
                EXPECT_EQ(*now, entry(*score, pv, c.remaining_depth, NodeType::LowerBound));
            }
        } else {
            // The frontier searches ran instead of returning the entry.
            EXPECT_NE(*score, c.score);
            EXPECT_EQ(table.size(), 1u);
        }
    }
}

TEST(InnerProbe, AStoppedSearchProbesNothing) {
    // The flag is read before the table: even an exact entry is not returned.
    Game game;
    TranspositionTable table(100);
    table.insert(game.get_hash(), entry(77, std::nullopt, 9, NodeType::Exact));
    const std::atomic<bool> stopped{false};
    History history{};
    SearchContext context{table, stopped, history};
    KillerMoves& killers = context.killer_moves;
    for (const std::uint8_t remaining : {0, 1, 2, 5}) {
        EXPECT_FALSE(get_best_move_score(game, context, remaining, 1, -32767, 32767));
    }
    TranspositionTable empty(100);
    SearchContext context_empty{empty, stopped, history};
    EXPECT_FALSE(get_best_move_score(game, context_empty, 4, 1, -32767, 32767));
    EXPECT_EQ(empty.size(), 0u);
    EXPECT_EQ(table.size(), 1u);
    for (const Move k : killers) EXPECT_EQ(k, NO_MOVE);
    for (const std::uint16_t h : history) EXPECT_EQ(h, 0);
}

// ---------------------------------------------------------------------------
// Inner-node store

TEST(InnerStore, ReplacementRules) {
    // Start position at remaining depth 2: its children are depth-1 nodes,
    // so the node's own entry is the only one the call can write. None of
    // the old entries below ends the node (their bounds are on the wrong
    // side), so each call searches and then applies the store rule.
    constexpr std::int16_t FULL_ALPHA = -32767, FULL_BETA = 32767;
    struct Case {
        const char* what;
        std::optional<TableEntry> old;
        std::int16_t alpha, beta;
        NodeType new_flag;
        bool overwritten;
    };
    Game start;
    const Move d2d4 = legal_move(start, "d2d4");
    const Case cases[] = {
        {"no entry: inserted", std::nullopt, FULL_ALPHA, FULL_BETA, NodeType::Exact, true},
        {"no entry, fail high: inserted", std::nullopt, -32767, -30000, NodeType::LowerBound, true},
        {"no entry, fail low: inserted", std::nullopt, 30000, 32767, NodeType::UpperBound, true},
        {"deeper entry stays although the new one is exact", entry(-32000, d2d4, 5, NodeType::LowerBound), FULL_ALPHA,
         FULL_BETA, NodeType::Exact, false},
        {"equal depth, new lower bound: old stays", entry(32000, d2d4, 2, NodeType::UpperBound), -32767, -30000,
         NodeType::LowerBound, false},
        {"equal depth, new upper bound: old stays", entry(-32700, d2d4, 2, NodeType::LowerBound), 30000, 32767,
         NodeType::UpperBound, false},
        {"equal depth, new exact: overwritten", entry(-32700, d2d4, 2, NodeType::LowerBound), FULL_ALPHA, FULL_BETA,
         NodeType::Exact, true},
        {"shallower, new lower bound: overwritten", entry(32000, d2d4, 1, NodeType::UpperBound), -32767, -30000,
         NodeType::LowerBound, true},
        {"shallower, new upper bound: overwritten", entry(5, d2d4, 1, NodeType::Exact), 30000, 32767,
         NodeType::UpperBound, true},
        {"shallower exact, new exact: overwritten", entry(5, d2d4, 0, NodeType::Exact), FULL_ALPHA, FULL_BETA,
         NodeType::Exact, true},
    };
    const std::atomic<bool> running{true};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Game game;
        TranspositionTable table(1000);
        if (c.old) table.insert(game.get_hash(), *c.old);
        History history{};
        SearchContext context{table, running, history};
        const std::optional<std::int16_t> score = get_best_move_score(game, context, 2, 1, c.alpha, c.beta);
        ASSERT_TRUE(score.has_value());
        EXPECT_EQ(table.size(), 1u);
        const std::optional<TableEntry> now = table.get(game.get_hash());
        ASSERT_TRUE(now.has_value());
        if (!c.overwritten) {
            EXPECT_EQ(*now, *c.old);
            continue;
        }
        EXPECT_EQ(now->depth, 2);
        EXPECT_EQ(now->flag, c.new_flag) << flag_name(now->flag);
        ASSERT_TRUE(now->pv.has_value());
        switch (c.new_flag) {
            case NodeType::Exact:
                // Full window: the node returns its best score, which is stored.
                EXPECT_EQ(now->score, *score);
                break;
            case NodeType::LowerBound:
                EXPECT_GE(now->score, c.beta);
                EXPECT_EQ(*score, now->score);  // the score that reached beta
                break;
            case NodeType::UpperBound:
                EXPECT_LE(now->score, c.alpha);
                EXPECT_EQ(*score, c.alpha);  // all moves failed low: the alpha it got
                break;
        }
    }
}

TEST(InnerStore, OnlyTheRemainingDepthTwoNodesOfADepthThreeRootAreStored) {
    // Depth-1 nodes and quiescence nodes store nothing: a depth-3 root from
    // the start position stores itself and its 20 children.
    TranspositionTable table(1000);
    History history{};
    const std::atomic<bool> running{true};
    ASSERT_TRUE(get_best_move_entry(Game(), running, 1, table, history));
    EXPECT_EQ(table.size(), 1u);
    ASSERT_TRUE(get_best_move_entry(Game(), running, 2, table, history));
    EXPECT_EQ(table.size(), 1u);
    ASSERT_TRUE(get_best_move_entry(Game(), running, 3, table, history));
    EXPECT_EQ(table.size(), 21u);
    Game start;
    for (const std::string& uci : move_texts(start)) {
        Game child = start;
        child.push(legal_move(child, uci));
        const std::optional<TableEntry> e = table.get(child.get_hash());
        ASSERT_TRUE(e.has_value()) << uci;
        EXPECT_EQ(e->depth, 2) << uci;
    }
}

// ---------------------------------------------------------------------------
// Root probe and store

TEST(RootProbe, AnExactEntryDeepEnoughEndsTheRootSearch) {
    Game game;
    const Move a2a3 = legal_move(game, "a2a3");
    const std::atomic<bool> running{true};
    for (const std::uint8_t depth : {1, 2, 3}) {
        TranspositionTable table(1000);
        const TableEntry stored = entry(777, a2a3, 3, NodeType::Exact);
        table.insert(game.get_hash(), stored);
        History history{};
        const std::optional<RootResult> r = get_best_move_entry(game, running, depth, table, history);
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->best_move, a2a3);
        EXPECT_EQ(r->score, 777);
        EXPECT_FALSE(r->is_only_move);
        EXPECT_EQ(table.size(), 1u);
        EXPECT_EQ(table.get(game.get_hash()), stored);
    }
    // An exact entry without a move is handed back as it is.
    TranspositionTable table(1000);
    table.insert(game.get_hash(), entry(-5, std::nullopt, 4, NodeType::Exact));
    History history{};
    const std::optional<RootResult> r = get_best_move_entry(game, running, 4, table, history);
    ASSERT_TRUE(r.has_value());
    EXPECT_FALSE(r->best_move.has_value());
    EXPECT_EQ(r->score, -5);
}

TEST(RootStore, EqualOrShallowerEntriesAreOverwrittenDeeperOnesKept) {
    Game game;
    const Move a2a3 = legal_move(game, "a2a3");
    const std::atomic<bool> running{true};
    // The reference: a depth-2 root search on an empty table.
    TranspositionTable fresh(1000);
    History h0{};
    const std::optional<RootResult> expected = get_best_move_entry(game, running, 2, fresh, h0);
    ASSERT_TRUE(expected && expected->best_move);
    struct Case {
        const char* what;
        TableEntry old;
        bool overwritten;
    };
    const Case cases[] = {
        {"lower bound of equal depth", entry(-900, a2a3, 2, NodeType::LowerBound), true},
        {"upper bound of equal depth", entry(900, a2a3, 2, NodeType::UpperBound), true},
        {"exact but shallower", entry(900, a2a3, 1, NodeType::Exact), true},
        {"lower bound, deeper", entry(-900, a2a3, 5, NodeType::LowerBound), false},
        {"upper bound, deeper", entry(900, a2a3, 3, NodeType::UpperBound), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TranspositionTable table(1000);
        table.insert(game.get_hash(), c.old);
        History history{};
        const std::optional<RootResult> r = get_best_move_entry(game, running, 2, table, history);
        ASSERT_TRUE(r && r->best_move);
        // The entry's pv is only an ordering hint: the search result is the
        // same as on an empty table.
        EXPECT_EQ(r->best_move, expected->best_move);
        EXPECT_EQ(r->score, expected->score);
        EXPECT_FALSE(r->is_only_move);
        const std::optional<TableEntry> now = table.get(game.get_hash());
        ASSERT_TRUE(now.has_value());
        if (c.overwritten) {
            EXPECT_EQ(*now, entry(r->score, r->best_move, 2, NodeType::Exact));
        } else {
            EXPECT_EQ(*now, c.old);
        }
    }
}

TEST(RootSearch, OnlyMoveIsReturnedWithoutSearchOrTableAccess) {
    Game game = game_of(ONLY_MOVE);
    const Move only = legal_move(game, "a1b2");
    const std::atomic<bool> running{true};
    for (const bool with_entry : {false, true}) {
        TranspositionTable table(100);
        if (with_entry) table.insert(game.get_hash(), entry(777, std::nullopt, 9, NodeType::Exact));
        History history{};
        const std::optional<RootResult> r = get_best_move_entry(game, running, 4, table, history);
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->best_move, only);
        EXPECT_EQ(r->score, 0);
        EXPECT_TRUE(r->is_only_move);
        EXPECT_EQ(table.size(), with_entry ? 1u : 0u);
    }
    // The stop flag is not even read when there is nothing to search.
    TranspositionTable table(100);
    History history{};
    const std::atomic<bool> stopped{false};
    const std::optional<RootResult> r = get_best_move_entry(game, stopped, 4, table, history);
    ASSERT_TRUE(r.has_value());
    EXPECT_TRUE(r->is_only_move);
}

TEST(RootSearch, NoLegalMoveGivesNoMoveAndStoresThatResult) {
    const std::atomic<bool> running{true};
    for (const std::string_view fen : {FOOLS_MATE, STALEMATE}) {
        SCOPED_TRACE(fen);
        Game game = game_of(fen);
        TranspositionTable table(100);
        History history{};
        const std::optional<RootResult> r = get_best_move_entry(game, running, 3, table, history);
        ASSERT_TRUE(r.has_value());
        EXPECT_FALSE(r->best_move.has_value());
        EXPECT_EQ(r->score, -32767);
        EXPECT_FALSE(r->is_only_move);
        EXPECT_EQ(table.size(), 1u);
        EXPECT_EQ(table.get(game.get_hash()), entry(-32767, std::nullopt, 3, NodeType::Exact));
    }
}

TEST(RootSearch, CountsItsOwnNodesAndTheDeepeningReportsTheirSum) {
    // The deepening's reported nodes are the running sum of its root
    // searches' own counts: replayed with the same depths on a fresh table
    // and history, the root searches give the same counts, and each count is
    // the search's alone (the same search on a fresh table counts the same).
    for (const std::string_view fen :
         {std::string_view(KIWIPETE), std::string_view("8/8/4k3/8/3P4/4K3/8/8 w - - 0 1")}) {
        SCOPED_TRACE(fen);
        const Game game = game_of(fen);
        const std::atomic<bool> running{true};
        TranspositionTable table(100000);
        std::vector<std::uint64_t> reported;
        (void)get_best_move_until_stop(game, table, running, 4,
                                       [&](const IterationReport& r) { reported.push_back(r.nodes); });
        ASSERT_EQ(reported.size(), 4u);
        TranspositionTable replay(100000);
        History history{};
        std::uint64_t sum = 0;
        for (std::uint8_t depth = 1; depth <= 4; ++depth) {
            const RootSearch search = search_root(game, replay, running, history, depth);
            ASSERT_TRUE(search.result.has_value());
            EXPECT_GT(search.nodes, 0u);
            sum += search.nodes;
            EXPECT_EQ(reported[depth - 1u], sum) << int(depth);
        }
        TranspositionTable fresh(100000);
        History fresh_history{};
        EXPECT_EQ(search_root(game, fresh, running, fresh_history, 1).nodes, reported[0]);
    }
}

TEST(RootSearch, AStoppedSearchAnswersWithWhatItFound) {
    // Stopped before its first child: no result, no node, no partial best;
    // its answer is the first move of the order (the stored move first).
    Game game;
    const Move h2h4 = legal_move(game, "h2h4");
    TranspositionTable table(1000);
    table.insert(game.get_hash(), entry(12, h2h4, 1, NodeType::Exact));
    History history{};
    const std::atomic<bool> stopped{false};
    const RootSearch search = search_root(game, table, stopped, history, 3);
    EXPECT_FALSE(search.result.has_value());
    EXPECT_EQ(search.nodes, 0u);
    EXPECT_FALSE(search.partial_best.has_value());
    EXPECT_EQ(search.first_move, h2h4);
    EXPECT_EQ(search.answer(), h2h4);
    // Without a legal move there is nothing to answer, stopped or not.
    for (const bool running : {false, true}) {
        const std::atomic<bool> flag{running};
        TranspositionTable t(100);
        const RootSearch none = search_root(game_of(FOOLS_MATE), t, flag, history, 2);
        EXPECT_FALSE(none.first_move.has_value());
        EXPECT_FALSE(none.answer().has_value());
    }
}

TEST(Deepening, ReportsWhatTheRootIs) {
    struct Case {
        std::string_view fen;
        RootKind root;
        int score;
    };
    const std::vector<Case> cases = {
        {FOOLS_MATE, RootKind::Checkmate, -32767},
        {STALEMATE, RootKind::Stalemate, -32767},
        {ONLY_MOVE, RootKind::OnlyMove, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fen);
        TranspositionTable table(1000);
        const std::atomic<bool> running{true};
        std::vector<IterationReport> reports;
        (void)get_best_move_until_stop(game_of(c.fen), table, running, std::nullopt,
                                       [&](const IterationReport& r) { reports.push_back(r); });
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].root, c.root);
        EXPECT_EQ(reports[0].score, c.score);
        EXPECT_EQ(reports[0].table_max, table.max_entries());
    }
    TranspositionTable table(1000);
    const std::atomic<bool> running{true};
    (void)get_best_move_until_stop(Game(), table, running, 2,
                                   [&](const IterationReport& r) { EXPECT_EQ(r.root, RootKind::Moves); });
}

// ---------------------------------------------------------------------------
// Mate, stalemate and the frontier searches

TEST(Scores, MateAndStalemateAtFullWidthNodes) {
    const std::atomic<bool> running{true};
    struct Case {
        std::string_view fen;
        std::uint8_t remaining, real;
        int score;
    };
    const Case cases[] = {
        {FOOLS_MATE, 2, 3, MATE_FULL + 3},
        {FOOLS_MATE, 5, 3, MATE_FULL + 3},
        {FOOLS_MATE, 2, 1, MATE_FULL + 1},
        {FOOLS_MATE, 3, 10, MATE_FULL + 10},
        {STALEMATE, 2, 3, 0},
        {STALEMATE, 6, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fen) + " remaining " + std::to_string(c.remaining));
        Game game = game_of(c.fen);
        TranspositionTable table(100);
        History history{};
        SearchContext context{table, running, history};
        const std::optional<std::int16_t> s = get_best_move_score(game, context, c.remaining, c.real, -32767, 32767);
        ASSERT_TRUE(s.has_value());
        EXPECT_EQ(*s, c.score);
        EXPECT_EQ(table.size(), 0u);  // neither mate nor stalemate is stored
    }
}

TEST(Scores, ASideWithoutItsKingIsMatedAtEveryLevel) {
    // White takes the king; Black then has no move at all (not even a
    // pseudo-legal one), which every search level scores as mate.
    Game game = game_of(KING_EN_PRISE);
    game.push(legal_move(game, "e1e8"));
    const std::atomic<bool> running{true};
    TranspositionTable table(100);
    History history{};
    SearchContext context{table, running, history};
    EXPECT_EQ(quiescence(game, -32767, 32767, 4), MATE_QUIESCENCE + 4);
    EXPECT_EQ(depth_1(game, -32767, 32767, 4), MATE_DEPTH_1 + 4);
    EXPECT_EQ(get_best_move_score(game, context, 0, 4, -32767, 32767), MATE_QUIESCENCE + 4);
    EXPECT_EQ(get_best_move_score(game, context, 1, 4, -32767, 32767), MATE_DEPTH_1 + 4);
    EXPECT_EQ(get_best_move_score(game, context, 2, 4, -32767, 32767), MATE_FULL + 4);
    EXPECT_EQ(table.size(), 0u);
}

TEST(Scores, DepthOneMateIsSeenTwoPliesLaterThroughTheKingCapture) {
    // White is mated, but the depth-1 search plays pseudo-legal moves: each
    // leaves the king to be taken, and White, left without its king, is
    // scored by the quiescence search two plies further down (real depth 6).
    Game game = game_of(FOOLS_MATE);
    EXPECT_EQ(depth_1(game, -32767, 32767, 4), MATE_QUIESCENCE + 6);
}

TEST(Quiescence, StandPatAtOrAboveBetaReturnsBeta) {
    // Even the mated side (White here, and Black without a king) returns
    // beta when its static score reaches it.
    Game mated = game_of(FOOLS_MATE);
    const std::int16_t white_static = mated.score();
    EXPECT_EQ(quiescence(mated, -32767, white_static, 1), white_static);
    EXPECT_EQ(quiescence(mated, -32767, static_cast<std::int16_t>(white_static - 10), 1), white_static - 10);
    EXPECT_EQ(quiescence(mated, static_cast<std::int16_t>(white_static - 30),
                         static_cast<std::int16_t>(white_static - 10), 1),
              white_static - 10);

    Game kingless = game_of(KING_EN_PRISE);
    kingless.push(legal_move(kingless, "e1e8"));
    const auto black_static = static_cast<std::int16_t>(-kingless.score());
    EXPECT_EQ(quiescence(kingless, -32767, static_cast<std::int16_t>(black_static - 1), 3), black_static - 1);
    EXPECT_EQ(quiescence(kingless, -32767, static_cast<std::int16_t>(black_static + 1), 3), MATE_QUIESCENCE + 3);
}

TEST(Quiescence, WithoutTacticalMovesReturnsTheLargerOfAlphaAndTheStaticScore) {
    Game start;  // static score 0, no captures
    EXPECT_EQ(quiescence(start, -100, 100, 1), 0);
    EXPECT_EQ(quiescence(start, 30, 100, 1), 30);
    EXPECT_EQ(quiescence(start, -100, -5, 1), -5);  // stand pat cut: beta
    Game after_e4;
    play(after_e4, "e2e4");  // Black to move, no capture available
    const auto black_static = static_cast<std::int16_t>(-after_e4.score());
    ASSERT_NE(black_static, 0);
    EXPECT_EQ(quiescence(after_e4, -32767, 32767, 1), black_static);
    EXPECT_EQ(quiescence(after_e4, static_cast<std::int16_t>(black_static + 5), 32767, 1), black_static + 5);
    EXPECT_EQ(quiescence(after_e4, static_cast<std::int16_t>(black_static - 5), 32767, 1), black_static);
}

TEST(Quiescence, LosingCapturesAreNotSearched) {
    // The only capture is queen takes a defended pawn, which the quiescence
    // search never tries: the static score stands.
    Game game = game_of("4k3/8/2p5/3p4/8/8/8/3QK3 w - - 0 1");
    EXPECT_EQ(quiescence(game, -32767, 32767, 1), game.score());
    // A pawn taking the queen is searched.
    Game pawn_takes = game_of("4k3/8/8/3q4/4P3/8/8/4K3 w - - 0 1");
    EXPECT_GT(quiescence(pawn_takes, -32767, 32767, 1), pawn_takes.score() + 500);
}

TEST(FrontierCutoffs, DepthOneReturnsTheRaisedAlphaQuiescenceExactlyBeta) {
    // White can take the Black king: the child then has no move at all and
    // scores MATE_QUIESCENCE + 2, so the capture is worth 29766, far above
    // beta.
    Game game = game_of(KING_EN_PRISE);
    const std::atomic<bool> running{true};
    EXPECT_EQ(depth_1(game, -100, 5000, 1), -(MATE_QUIESCENCE + 2));
    EXPECT_EQ(quiescence(game, -100, 5000, 1), 5000);
    TranspositionTable table(100);
    History history{};
    SearchContext context{table, running, history};
    EXPECT_EQ(get_best_move_score(game, context, 1, 1, -100, 5000), -(MATE_QUIESCENCE + 2));
    EXPECT_EQ(get_best_move_score(game, context, 0, 1, -100, 5000), 5000);
    EXPECT_EQ(table.size(), 0u);
    // The game is restored after every completed call.
    EXPECT_EQ(game.fen(), std::string(KING_EN_PRISE));
}

// ---------------------------------------------------------------------------
// Iterative deepening

TEST(Deepening, StartPositionDepthOne) {
    TranspositionTable table;
    const std::atomic<bool> running{true};
    const Deepening d = deepen(Game(), table, running, 1);
    EXPECT_EQ(d.iterations, (std::vector<Iteration>{{1, 50, 1, "b1c3"}}));
    EXPECT_EQ(uci_of(d.move), "b1c3");
    EXPECT_EQ(table.get(Game().get_hash()), entry(50, d.move, 1, NodeType::Exact));
}

TEST(Deepening, ASecondSearchResumesAtTheStoredDepth) {
    TranspositionTable table(100000);
    const std::atomic<bool> running{true};
    const Game start;
    const Deepening first = deepen(start, table, running, 3);
    ASSERT_EQ(first.iterations.size(), 3u);
    const std::size_t entries = table.size();
    const Deepening second = deepen(start, table, running, 5);
    ASSERT_EQ(second.iterations.size(), 3u);
    // Reported at once, nothing searched: the stored depth, score and pv.
    EXPECT_EQ(second.iterations[0], (Iteration{3, first.iterations[2].score, entries, first.iterations[2].pv}));
    EXPECT_EQ(second.iterations[1].depth, 4);
    EXPECT_EQ(second.iterations[2].depth, 5);

    // A limit below the stored depth still runs the first iteration.
    const Deepening third = deepen(start, table, running, 2);
    ASSERT_EQ(third.iterations.size(), 1u);
    EXPECT_EQ(third.iterations[0].depth, 5);
    EXPECT_EQ(third.iterations[0].score, second.iterations[2].score);
    EXPECT_EQ(third.move, second.move);
}

TEST(Deepening, AnInnerExactEntrySetsTheStartingDepth) {
    // The depth-5 search from the start stores the position after b1c3 as an
    // exact inner node of depth 4; a search from there starts at depth 4.
    TranspositionTable table(100000);
    const std::atomic<bool> running{true};
    (void)deepen(Game(), table, running, 5);
    Game after;
    play(after, "b1c3");
    const std::optional<TableEntry> e = table.get(after.get_hash());
    ASSERT_TRUE(e.has_value());
    ASSERT_EQ(e->flag, NodeType::Exact);
    const Deepening d = deepen(after, table, running, 1);
    ASSERT_EQ(d.iterations.size(), 1u);
    EXPECT_EQ(d.iterations[0].depth, e->depth);
    EXPECT_EQ(d.iterations[0].score, e->score);
    EXPECT_EQ(d.move, e->pv);
}

TEST(Deepening, OnlyMoveReportsScoreZeroAndStops) {
    const std::atomic<bool> running{true};
    Game game = game_of(ONLY_MOVE);
    {
        TranspositionTable table(100);
        const Deepening d = deepen(game, table, running, std::nullopt);
        EXPECT_EQ(d.iterations, (std::vector<Iteration>{{1, 0, 0, ""}}));
        EXPECT_EQ(uci_of(d.move), "a1b2");
    }
    {
        // A deeper stored entry sets the starting depth and the pv line, but
        // the score line is 0 and the only move is returned.
        TranspositionTable table(100);
        table.insert(game.get_hash(), entry(777, legal_move(game, "a1b2"), 9, NodeType::Exact));
        const Deepening d = deepen(game, table, running, 3);
        EXPECT_EQ(d.iterations, (std::vector<Iteration>{{9, 0, 1, "a1b2"}}));
        EXPECT_EQ(uci_of(d.move), "a1b2");
    }
}

TEST(Deepening, NoLegalMoveReportsOneIterationAndReturnsNothing) {
    const std::atomic<bool> running{true};
    for (const std::string_view fen : {FOOLS_MATE, STALEMATE}) {
        SCOPED_TRACE(fen);
        TranspositionTable table(100);
        const Deepening d = deepen(game_of(fen), table, running, std::nullopt);
        EXPECT_EQ(d.iterations, (std::vector<Iteration>{{1, -32767, 1, ""}}));
        EXPECT_FALSE(d.move.has_value());
    }
}

TEST(Deepening, AProvenMateEndsTheRunWithoutADepthLimit) {
    // Mate in one: depth 1 sees nothing, depth 2 sees the mate only through
    // the depth-1 search's king capture (the quiescence mate three plies
    // down, below the bound: no stop), depth 3 proves it at a full-width node
    // one ply down and ends the run.
    TranspositionTable table(10000);
    const std::atomic<bool> running{true};
    const Deepening d = deepen(game_of(MATE_IN_ONE), table, running, std::nullopt);
    ASSERT_EQ(d.iterations.size(), 3u);
    EXPECT_EQ(d.iterations[0].depth, 1);
    EXPECT_EQ(d.iterations[1].depth, 2);
    EXPECT_EQ(d.iterations[1].score, -(MATE_QUIESCENCE + 3));
    EXPECT_FALSE(is_proven_mate(static_cast<std::int16_t>(d.iterations[1].score)));
    EXPECT_EQ(d.iterations[2].depth, 3);
    EXPECT_EQ(d.iterations[2].score, -(MATE_FULL + 1));
    EXPECT_EQ(d.iterations[2].pv, "d1d8");
    EXPECT_EQ(uci_of(d.move), "d1d8");

    // Mate in two (knight sacrifice, then the bishop mates): found at depth 5
    // three plies down, although a depth limit of 9 was given.
    TranspositionTable table2(100000);
    const Deepening d2 =
        deepen(game_of("r2qkb1r/pp2nppp/3p4/2pNN1B1/2BnP3/3P4/PPP2PPP/R2bK2R w KQkq - 1 1"), table2, running, 9);
    ASSERT_EQ(d2.iterations.size(), 5u);
    EXPECT_EQ(d2.iterations[4].depth, 5);
    EXPECT_EQ(d2.iterations[4].score, -(MATE_FULL + 3));
    EXPECT_EQ(uci_of(d2.move), "d5f6");
}

TEST(Deepening, AProvenLossEndsTheRunToo) {
    // Black to move; whatever it plays, Rd8 mates. Depth 3 sees it only
    // through the depth-1 search (a quiescence mate four plies down, no
    // stop); depth 4 proves it at a full-width node two plies down and ends
    // the run below the limit.
    TranspositionTable table(10000);
    const std::atomic<bool> running{true};
    const Deepening d = deepen(game_of("k7/7p/1K6/8/8/8/8/3R4 b - - 0 1"), table, running, 9);
    ASSERT_EQ(d.iterations.size(), 4u);
    EXPECT_EQ(d.iterations[2].score, MATE_QUIESCENCE + 4);
    EXPECT_EQ(d.iterations[3].depth, 4);
    EXPECT_EQ(d.iterations[3].score, MATE_FULL + 2);
    EXPECT_EQ(d.iterations[3].pv, "a8b8 d1d8");
    EXPECT_EQ(uci_of(d.move), "a8b8");
}

TEST(Deepening, RunsEndAtTheDeepestSupportedIteration) {
    TranspositionTable table(100000);
    const std::atomic<bool> running{true};
    const Deepening d = deepen(game_of(LOCKED_PAWNS), table, running, std::nullopt);
    ASSERT_EQ(d.iterations.size(), std::size_t{MAX_SEARCH_DEPTH});
    for (std::size_t i = 0; i < MAX_SEARCH_DEPTH; ++i) EXPECT_EQ(d.iterations[i].depth, static_cast<int>(i + 1));
    EXPECT_TRUE(d.move.has_value());
    // A limit beyond the deepest iteration ends there too.
    TranspositionTable table2(100000);
    const Deepening d2 = deepen(game_of(LOCKED_PAWNS), table2, running, 200);
    EXPECT_EQ(d2.iterations, d.iterations);
}

TEST(Deepening, SameSearchOnFreshTablesGivesTheSameLines) {
    const std::atomic<bool> running{true};
    for (const std::string_view fen : {KIWIPETE, std::string_view("8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1")}) {
        TranspositionTable a(100000), b(1000);  // the table's room plays no part
        const Deepening first = deepen(game_of(fen), a, running, 4);
        const Deepening second = deepen(game_of(fen), b, running, 4);
        EXPECT_EQ(first.iterations, second.iterations) << fen;
        EXPECT_EQ(first.move, second.move) << fen;
        EXPECT_EQ(a.size(), b.size()) << fen;
    }
}

// ---------------------------------------------------------------------------
// Repetition avoidance

TEST(Repetition, TheRootSidesMoveOfTwoTurnsAgoIsNotSearched) {
    // After g1f3 g8f6 f3g1 f6g8 g1f3 g8f6 f3g1 the last move equals the one
    // five places from the end, so Black's f6g8 is left out of the root list:
    // a depth-3 root stores an entry for every root child it searches, and
    // none for the position after f6g8.
    Game game;
    play(game, "g1f3 g8f6 f3g1 f6g8 g1f3 g8f6 f3g1");
    const std::vector<std::string> moves = move_texts(game);
    ASSERT_NE(std::find(moves.begin(), moves.end(), "f6g8"), moves.end());
    const std::atomic<bool> running{true};
    TranspositionTable table(10000);
    History history{};
    const std::optional<RootResult> r = get_best_move_entry(game, running, 3, table, history);
    ASSERT_TRUE(r && r->best_move);
    EXPECT_NE(r->best_move->uci_notation(), "f6g8");
    for (const std::string& uci : moves) {
        Game child = game;
        child.push(legal_move(child, uci));
        EXPECT_EQ(table.get(child.get_hash()).has_value(), uci != "f6g8") << uci;
    }
    EXPECT_EQ(table.size(), moves.size());  // the root and all children but one
    for (const std::uint8_t depth : {1, 2, 4}) {
        TranspositionTable t(10000);
        History h{};
        const std::optional<RootResult> rd = get_best_move_entry(game, running, depth, t, h);
        ASSERT_TRUE(rd && rd->best_move);
        EXPECT_NE(rd->best_move->uci_notation(), "f6g8") << int(depth);
    }
}

TEST(Repetition, SamePositionWithoutTheHistoryKeepsTheMove) {
    // The same position read from a FEN has no recorded moves: f6g8 is searched.
    Game played;
    play(played, "g1f3 g8f6 f3g1 f6g8 g1f3 g8f6 f3g1");
    Game game = game_of(played.fen());
    EXPECT_EQ(game.get_hash(), played.get_hash());
    const std::atomic<bool> running{true};
    TranspositionTable table(10000);
    History history{};
    ASSERT_TRUE(get_best_move_entry(game, running, 3, table, history));
    Game child = game;
    child.push(legal_move(child, "f6g8"));
    EXPECT_TRUE(table.get(child.get_hash()).has_value());
    EXPECT_EQ(table.size(), move_texts(game).size() + 1);
}

TEST(Repetition, RuleNeedsMoreThanFourMovesAndLooksAtTheRightPlies) {
    const std::atomic<bool> running{true};
    const auto searched_children = [&](Game& game) {
        TranspositionTable table(10000);
        History history{};
        EXPECT_TRUE(get_best_move_entry(game, running, 3, table, history));
        std::vector<std::string> out;
        for (const std::string& uci : move_texts(game)) {
            Game child = game;
            child.push(legal_move(child, uci));
            if (table.get(child.get_hash())) out.push_back(uci);
        }
        return out;
    };
    {
        // Four moves back to the start: no rule yet, all 20 moves searched.
        Game game;
        play(game, "g1f3 g8f6 f3g1 f6g8");
        EXPECT_EQ(searched_children(game).size(), 20u);
    }
    {
        // Five moves: g1f3 repeats the first move, so Black may not answer
        // g8f6 again (the second move).
        Game game;
        play(game, "g1f3 g8f6 f3g1 f6g8 g1f3");
        const std::vector<std::string> searched = searched_children(game);
        EXPECT_EQ(searched.size(), 19u);
        EXPECT_EQ(std::find(searched.begin(), searched.end(), "g8f6"), searched.end());
    }
    {
        // The last move differs from the one five places back: nothing removed.
        Game game;
        play(game, "g1f3 g8f6 f3g1 f6g8 b1c3");
        EXPECT_EQ(searched_children(game).size(), 20u);
    }
}

// ---------------------------------------------------------------------------
// Stopping

TEST(Stop, AFlagClearedFromTheStartGivesNothing) {
    const std::atomic<bool> stopped{false};
    TranspositionTable table(100);
    const Deepening d = deepen(Game(), table, stopped, std::nullopt);
    EXPECT_TRUE(d.iterations.empty());
    EXPECT_FALSE(d.move.has_value());
    EXPECT_EQ(table.size(), 0u);
    History history{};
    EXPECT_FALSE(get_best_move_entry(Game(), stopped, 3, table, history).has_value());
    EXPECT_EQ(table.size(), 0u);
}

TEST(Stop, AStoppedIterationLeavesTheLastCompletedOnesMove) {
    // The flag is cleared while iteration N is reported (on the searching
    // thread), so iteration N + 1 stops at its first node. The result is then
    // exactly iteration N's move and no more reports follow.
    for (const int stop_after : {1, 2, 3, 4, 5}) {
        SCOPED_TRACE(stop_after);
        std::atomic<bool> running{true};
        TranspositionTable table(100000);
        std::vector<Iteration> iterations;
        const std::optional<Move> move =
            get_best_move_until_stop(game_of(KIWIPETE), table, running, std::nullopt, [&](const IterationReport& r) {
                iterations.push_back(iteration_of(r));
                if (r.depth == stop_after) running.store(false);
            });
        ASSERT_EQ(iterations.size(), static_cast<std::size_t>(stop_after));
        // The uninterrupted run to the same depth agrees.
        TranspositionTable fresh(100000);
        const std::atomic<bool> always{true};
        const Deepening full = deepen(game_of(KIWIPETE), fresh, always, static_cast<std::uint8_t>(stop_after));
        EXPECT_EQ(iterations, full.iterations);
        EXPECT_EQ(move, full.move);
    }
}

TEST(Stop, AnotherThreadClearingTheFlagEndsTheRun) {
    // Not a timing test: the helper clears the flag once two iterations have
    // been reported, whenever that is; the run must then end and return the
    // move of the last iteration it reported.
    std::atomic<bool> running{true};
    std::atomic<int> reported{0};
    TranspositionTable table;
    std::vector<Iteration> iterations;
    std::thread stopper([&] {
        while (reported.load() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        running.store(false);
    });
    const std::optional<Move> move =
        get_best_move_until_stop(Game(), table, running, std::nullopt, [&](const IterationReport& r) {
            iterations.push_back(iteration_of(r));
            reported.fetch_add(1);
        });
    // If the run ended on its own first (it cannot from the start position
    // before depth 33), release the helper anyway.
    reported.store(1000);
    stopper.join();
    ASSERT_GE(iterations.size(), 2u);
    ASSERT_TRUE(move.has_value());
    const std::string& pv = iterations.back().pv;
    EXPECT_EQ(pv.substr(0, pv.find(' ')), move->uci_notation());
}

// ---------------------------------------------------------------------------
// A plain model of the search rules, checked against the engine over many
// positions: the same reports, the same move and the same table contents.

namespace model {

using korvane::testing::reference_no_move;
using korvane::testing::wrap16;

struct Entry {
    std::int16_t score;
    std::optional<Move> pv;
    int depth;
    NodeType flag;
};

struct Search {
    std::unordered_map<std::uint64_t, Entry> table;
    std::array<std::optional<Move>, 32> killers{};
    std::array<std::uint16_t, 768> history{};
    std::vector<Iteration> iterations;
};

int material(PieceType t) {
    switch (t) {
        case PieceType::Queen: return 9;
        case PieceType::Rook: return 5;
        case PieceType::Bishop:
        case PieceType::Knight: return 3;
        case PieceType::Pawn: return 1;
        case PieceType::King: return 100;
    }
    return 0;
}

std::optional<int> history_index(Move m) {
    if (m.kind() != MoveKind::Normal || m.captured_piece()) return std::nullopt;
    return Piece::from_code(m.piece()).as_index() * 64 + m.end_position().as_usize();
}

std::uint32_t key(Move m, std::optional<Move> pv, std::optional<Move> killer, const std::array<std::uint16_t, 768>& h) {
    if (pv && *pv == m) return 0;
    if (killer && *killer == m) return 1;
    switch (m.kind()) {
        case MoveKind::Normal:
            if (const std::optional<Piece> victim = m.captured_piece())
                return static_cast<std::uint32_t>(1000 + material(Piece::from_code(m.piece()).piece_type) -
                                                  material(victim->piece_type));
            return 10'000'000u - h[static_cast<std::size_t>(*history_index(m))];
        case MoveKind::Promotion: return static_cast<std::uint32_t>(11 - material(m.new_piece()));
        case MoveKind::EnPassant: return 12;
        case MoveKind::CastlingShort:
        case MoveKind::CastlingLong: return 100'000;
    }
    return 0;
}

void order(std::vector<Move>& moves, std::optional<Move> pv, std::optional<Move> killer,
           const std::array<std::uint16_t, 768>& h) {
    std::vector<std::pair<std::uint32_t, Move>> keyed;
    for (const Move m : moves) keyed.emplace_back(key(m, pv, killer, h), m);
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; i < moves.size(); ++i) moves[i] = keyed[i].second;
}

std::vector<Move> moves_of(Game& g, bool legal) {
    MoveList list;
    g.get_moves(list, legal);
    return std::vector<Move>(list.begin(), list.end());
}

std::int16_t full(Search& S, Game& g, int remaining, int real, std::int16_t alpha, std::int16_t beta) {
    const std::int16_t initial_alpha = alpha;
    std::optional<Move> pv;
    if (const auto it = S.table.find(g.get_hash()); it != S.table.end()) {
        const Entry& e = it->second;
        if (e.depth >= remaining) {
            if (e.flag == NodeType::Exact) return e.score;
            if (e.flag == NodeType::LowerBound && e.score >= beta) return e.score;
            if (e.flag == NodeType::UpperBound && e.score <= alpha) return e.score;
        }
        pv = e.pv;
    }
    if (remaining == 0) return reference_quiescence(g, alpha, beta, real);
    if (remaining == 1) return reference_depth_1(g, alpha, beta, real);
    std::vector<Move> ms = moves_of(g, true);
    if (ms.empty()) return reference_no_move(g, MATE_FULL, real);
    order(ms, pv, S.killers.at(static_cast<std::size_t>(real)), S.history);
    std::int16_t best = -32768;
    std::optional<Move> best_move;
    for (std::size_t i = 0; i < ms.size(); ++i) {
        const Move m = ms[i];
        if (i < 3) {
            g.push(m);
            const std::int16_t s = wrap16(-full(S, g, remaining - 1, real + 1, wrap16(-beta), wrap16(-alpha)));
            g.pop(m);
            if (s > best) best_move = m;
            best = std::max(best, s);
            alpha = std::max(alpha, s);
        } else {
            g.push(m);
            const std::int16_t t = wrap16(-full(S, g, remaining - 1, real + 1, wrap16(-alpha - 1), wrap16(-alpha)));
            g.pop(m);
            if (t <= best) continue;
            g.push(m);
            const std::int16_t s = wrap16(-full(S, g, remaining - 1, real + 1, wrap16(-beta), wrap16(-t)));
            g.pop(m);
            best = s;
            best_move = m;
            alpha = std::max(alpha, s);
        }
        if (alpha >= beta) {
            S.killers.at(static_cast<std::size_t>(real)) = m;
            if (const std::optional<int> hi = history_index(m))
                reward_history(S.history, *hi, static_cast<std::uint8_t>(remaining));
            break;
        }
    }
    const NodeType flag = best <= initial_alpha ? NodeType::UpperBound
                          : best >= beta        ? NodeType::LowerBound
                                                : NodeType::Exact;
    const Entry fresh{best, best_move, remaining, flag};
    const auto old = S.table.find(g.get_hash());
    if (old == S.table.end()) S.table.emplace(g.get_hash(), fresh);
    else if (old->second.depth < remaining || (old->second.depth == remaining && flag == NodeType::Exact))
        old->second = fresh;
    return alpha;
}

struct Root {
    std::optional<Move> move;
    std::int16_t score;
    bool only;
};

Root root(Search& S, Game g, int depth) {
    std::vector<Move> ms = moves_of(g, true);
    if (ms.size() == 1) return {ms[0], 0, true};
    S.killers = {};
    const std::span<const Move> st = g.get_move_stack();
    if (st.size() > 4 && st[st.size() - 1] == st[st.size() - 5]) {
        const auto f = std::find(ms.begin(), ms.end(), st[st.size() - 4]);
        if (f != ms.end()) {
            *f = ms.back();
            ms.pop_back();
        }
    }
    std::optional<Move> pv;
    if (const auto it = S.table.find(g.get_hash()); it != S.table.end()) {
        if (it->second.depth >= depth && it->second.flag == NodeType::Exact)
            return {it->second.pv, it->second.score, false};
        pv = it->second.pv;
    }
    order(ms, pv, std::nullopt, S.history);
    std::int16_t best = -32767;
    std::optional<Move> best_move;
    for (std::size_t i = 0; i < ms.size(); ++i) {
        const Move m = ms[i];
        if (i < 3) {
            g.push(m);
            const std::int16_t s = wrap16(-full(S, g, depth - 1, 1, -32767, wrap16(-best)));
            g.pop(m);
            if (s > best) {
                best = s;
                best_move = m;
            }
        } else {
            g.push(m);
            const std::int16_t t = wrap16(-full(S, g, depth - 1, 1, wrap16(-best - 1), wrap16(-best)));
            g.pop(m);
            if (t <= best) continue;
            g.push(m);
            best = wrap16(-full(S, g, depth - 1, 1, -32767, wrap16(-t)));
            g.pop(m);
            best_move = m;
        }
    }
    const Entry fresh{best, best_move, depth, NodeType::Exact};
    const auto old = S.table.find(g.get_hash());
    if (old == S.table.end()) S.table.emplace(g.get_hash(), fresh);
    else if (old->second.depth <= depth) old->second = fresh;
    return {best_move, best, false};
}

std::optional<Move> deepen(Search& S, const Game& game, int max_depth) {
    S.history = {};
    int depth = 1;
    if (const auto it = S.table.find(game.get_hash()); it != S.table.end() && it->second.flag == NodeType::Exact)
        depth = it->second.depth;
    for (;; ++depth) {
        const Root r = root(S, game, depth);
        Iteration reported{depth, r.score, S.table.size(), ""};
        Game line = game;
        for (int i = 0; i < depth; ++i) {
            const auto e = S.table.find(line.get_hash());
            if (e == S.table.end() || !e->second.pv) break;
            line.push(*e->second.pv);
            if (i > 0) reported.pv += ' ';
            reported.pv += e->second.pv->uci_notation();
        }
        S.iterations.push_back(reported);
        if (r.only || depth >= max_depth || r.score >= PROVEN_MATE_BOUND || r.score <= -PROVEN_MATE_BOUND - 1)
            return r.move;
    }
}

}  // namespace model

TEST(SearchModel, EngineAgreesWithThePlainModelOnRandomGames) {
    // Positions from random legal play out of varied openings, endgames and
    // tactical positions; for each, two searches on one table (the second a
    // ply deeper, resuming from what the first stored).
    const std::string_view starts[] = {
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
        KIWIPETE,
        "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
        "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
        "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
        "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10",
        "4k3/pppppppp/8/8/8/8/PPPPPPPP/4K3 w - - 0 1",
        "8/P6k/8/8/8/8/7p/K7 w - - 0 1",
        "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1",
        "6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1",
    };
    std::mt19937 rng(20240611);
    const std::atomic<bool> running{true};
    int compared = 0;
    for (int round = 0; round < 40; ++round) {
        Game game = game_of(starts[static_cast<std::size_t>(round) % std::size(starts)]);
        const int plies = static_cast<int>(rng() % 24);
        for (int p = 0; p < plies; ++p) {
            MoveList moves;
            game.get_moves(moves, true);
            if (moves.empty()) break;
            game.push_history(moves[rng() % moves.size()]);
        }
        const int depth = 1 + static_cast<int>(rng() % 4);
        model::Search S;
        TranspositionTable table(10000);
        for (const int d : {depth, depth + 1}) {
            SCOPED_TRACE(game.fen() + " depth " + std::to_string(d));
            S.iterations.clear();
            const std::optional<Move> expected = model::deepen(S, game, d);
            const Deepening got = deepen(game, table, running, static_cast<std::uint8_t>(d));
            ASSERT_EQ(got.iterations, S.iterations);
            ASSERT_EQ(uci_of(got.move), uci_of(expected));
            ASSERT_EQ(table.size(), S.table.size());
            for (const auto& [hash, e] : S.table) {
                const std::optional<TableEntry> t = table.get(hash);
                ASSERT_TRUE(t.has_value());
                ASSERT_EQ(*t, entry(e.score, e.pv, static_cast<std::uint8_t>(e.depth), e.flag)) << flag_name(e.flag);
            }
            ++compared;
        }
    }
    EXPECT_EQ(compared, 80);
}
