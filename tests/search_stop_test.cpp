// Stopping inside the frontier searches: the depth-1 and quiescence searches
// read the stop flag once every POLL_INTERVAL nodes and return empty like a
// stopped full-width node; the answer of a search stopped before its first
// iteration (get_fallback_move) is bounded by work; and end to end, the
// engine answers a legal move on a position whose quiescence search
// explodes, however it is stopped. No test here measures time.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "chess/game.hpp"
#include "search/search.hpp"
#include "support/chess_helpers.hpp"
#include "support/process.hpp"

using namespace korvane;
using korvane::testing::game_of;
using korvane::testing::is_legal;
using korvane::testing::legal_move;

namespace {

// Interlocked pawns that can all take each other: every quiescence search
// below this position is large.
const std::string LATTICE_MOVES = "a2a4 a7a6 c2c4 c7c6 e2e4 e7e6 g2g4 g7g6 b2b3 b7b5 d2d3 d7d5 f2f3 f7f5 h2h3 h7h5";

Game lattice() {
    Game game;
    std::istringstream in(LATTICE_MOVES);
    std::string word;
    while (in >> word) game.push_history(legal_move(game, word));
    return game;
}

// The lattice with knights and bishops brought out to take part: its
// quiescence search stays large even taking the most valuable victim first
// (about 190 thousand nodes; the lattice's own is about 5 thousand).
Game crowded_lattice() {
    Game game = lattice();
    std::istringstream in("b1c3 b8d7 g1e2 g8e7 c1b2 c8b7");
    std::string word;
    while (in >> word) game.push_history(legal_move(game, word));
    return game;
}

constexpr std::string_view FOOLS_MATE = "rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3";
constexpr std::string_view ONLY_MOVE = "k7/8/8/8/8/8/1r6/K7 w - - 0 1";  // Kxb2 is White's only move

}  // namespace

// ---------------------------------------------------------------------------
// The frontier searches and the stop flag

TEST(FrontierStop, AClearedFlagStopsTheQuiescenceAndDepthOneSearches) {
    // A fresh context reads the flag on its first frontier node, so even a
    // node that would return its stand-pat score at once returns empty.
    const std::atomic<bool> stopped{false};
    for (const Game& start : {lattice(), Game(), game_of(FOOLS_MATE)}) {
        SCOPED_TRACE(start.fen());
        TranspositionTable table(100);
        History history{};
        for (const std::int16_t beta : {std::int16_t{32767}, std::int16_t{-32766}}) {
            Game game = start.clone();
            SearchContext context{table, stopped, history};
            EXPECT_FALSE(quiescence_search(game, context, -32767, beta, 1).has_value());
        }
        {
            Game game = start.clone();
            SearchContext context{table, stopped, history};
            EXPECT_FALSE(get_best_move_score_depth_1(game, context, -32767, 32767, 1).has_value());
        }
        EXPECT_EQ(table.size(), 0u);
        for (const std::uint16_t h : history) EXPECT_EQ(h, 0);
    }
}

TEST(FrontierStop, TheFlagIsReadOnceEveryPollInterval) {
    // Between two readings a cleared flag goes unnoticed: a small quiescence
    // search completes with its ordinary result.
    const std::atomic<bool> running{true};
    const std::atomic<bool> stopped{false};
    TranspositionTable table(100);
    History history{};
    Game pawn_takes = game_of("4k3/8/8/3q4/4P3/8/8/4K3 w - - 0 1");
    SearchContext reference{table, running, history};
    const std::optional<std::int16_t> expected = quiescence_search(pawn_takes, reference, -32767, 32767, 1);
    ASSERT_TRUE(expected.has_value());

    SearchContext context{table, stopped, history};
    context.nodes_until_poll = POLL_INTERVAL;  // just read
    EXPECT_EQ(quiescence_search(pawn_takes, context, -32767, 32767, 1), expected);
    context.nodes_until_poll = 1;  // read at the next frontier node
    EXPECT_FALSE(quiescence_search(pawn_takes, context, -32767, 32767, 1).has_value());
}

TEST(FrontierStop, AStopInsideAnExplodingQuiescenceSearchEndsItWithinItsPolls) {
    // With the flag set, the polls alone bound the work: after P readings
    // the next one, at frontier node 1 + P * POLL_INTERVAL, stops the search.
    const std::atomic<bool> running{true};
    TranspositionTable table(100);
    History history{};
    Game game = crowded_lattice();
    SearchContext unbounded{table, running, history};
    ASSERT_TRUE(quiescence_search(game, unbounded, -32767, 32767, 1).has_value());
    const std::uint64_t full = unbounded.nodes;
    ASSERT_GT(full, 65 * POLL_INTERVAL) << "the crowded lattice's quiescence search is expected to be large";

    for (const std::uint64_t polls : std::vector<std::uint64_t>{0, 1, 3, 64}) {
        SCOPED_TRACE(polls);
        Game copy = crowded_lattice();
        SearchContext bounded{table, running, history};
        bounded.polls_left = polls;
        EXPECT_FALSE(quiescence_search(copy, bounded, -32767, 32767, 1).has_value());
        EXPECT_GE(bounded.nodes, 1 + polls * POLL_INTERVAL);
        EXPECT_LT(bounded.nodes, full);
        EXPECT_EQ(bounded.polls_left, 0u);
    }
}

TEST(FrontierStop, AStopBelowAFullWidthNodeAbandonsItLikeAStopAtTheNode) {
    // The empty result climbs through the full-width nodes: none of them
    // stores its entry, and the root's own entry is missing.
    const std::atomic<bool> running{true};
    for (const std::uint8_t remaining : {1, 2, 3}) {
        SCOPED_TRACE(static_cast<int>(remaining));
        Game game = lattice();
        const std::uint64_t hash = game.get_hash();
        TranspositionTable table(1000);
        History history{};
        SearchContext context{table, running, history};
        context.polls_left = 2;
        EXPECT_FALSE(get_best_move_score(game, context, remaining, 1, -32767, 32767).has_value());
        EXPECT_FALSE(table.get(hash).has_value());
    }
    // A root search stopped the same way returns empty too, through the
    // deepening driver: with the flag set from the start and a thread
    // clearing it during the first iterations the run ends, with a legal
    // move or (stopped in its first iteration) none.
    for (const int wait_ms : {0, 5, 40}) {
        SCOPED_TRACE(wait_ms);
        TranspositionTable table;
        std::atomic<bool> flag{true};
        std::size_t reports = 0;
        std::thread stopper([&flag, wait_ms] {
            std::this_thread::sleep_for(std::chrono::milliseconds(wait_ms));
            flag.store(false);
        });
        const std::optional<Move> move =
            get_best_move_until_stop(lattice(), table, flag, std::nullopt, [&](const IterationReport&) { ++reports; });
        stopper.join();
        if (move) {
            EXPECT_TRUE(is_legal(lattice(), move->uci_notation())) << move->uci_notation();
            EXPECT_GT(reports, 0u);
        } else {
            EXPECT_EQ(reports, 0u);
        }
    }
}

TEST(FrontierStop, ReadingsOfASetFlagChangeNothing) {
    // Where the readings fall (the counter's phase) and how many are left
    // make no difference while the flag stays set: the same scores, tables,
    // killers and history. Fixed-depth searches are therefore unchanged.
    const std::atomic<bool> running{true};
    for (const Game& start :
         {lattice(), Game(), game_of("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1")}) {
        SCOPED_TRACE(start.fen());
        TranspositionTable table_a(1 << 16), table_b(1 << 16);
        History history_a{}, history_b{};
        SearchContext a{table_a, running, history_a};
        SearchContext b{table_b, running, history_b};
        b.nodes_until_poll = 517;
        b.polls_left = 1'000'000;
        Game game_a = start.clone(), game_b = start.clone();
        EXPECT_EQ(get_best_move_score(game_a, a, 3, 1, -32767, 32767),
                  get_best_move_score(game_b, b, 3, 1, -32767, 32767));
        EXPECT_EQ(table_a.size(), table_b.size());
        EXPECT_EQ(table_a.get(start.get_hash()), table_b.get(start.get_hash()));
        EXPECT_EQ(a.killer_moves, b.killer_moves);
        EXPECT_EQ(history_a, history_b);
        EXPECT_EQ(game_a.fen(), start.fen());
    }
}

// ---------------------------------------------------------------------------
// The answer of a search stopped before its first iteration

TEST(Fallback, IsTheDepthOneSearchWhereThatIsSmall) {
    const std::atomic<bool> running{true};
    for (const Game& start : {Game(), lattice()}) {
        SCOPED_TRACE(start.fen());
        TranspositionTable expected_table(1000), table(1000);
        History history{};
        const std::optional<RootResult> expected =
            get_best_move_entry(start.clone(), running, 1, expected_table, history);
        ASSERT_TRUE(expected.has_value());
        const RootSearch fallback = get_fallback_move(start, table);
        EXPECT_LE(fallback.nodes, FALLBACK_NODES) << "a depth-1 search expected to fit in the default budget";
        EXPECT_EQ(fallback.answer(), expected->best_move);
        // The same root entry as the depth-1 search, and nothing else.
        EXPECT_EQ(table.size(), 1u);
        EXPECT_EQ(table.get(start.get_hash()), expected_table.get(start.get_hash()));
    }
}

TEST(Fallback, GivesUpAfterItsBudgetWithALegalMoveAndStoresNothing) {
    const Game start = lattice();
    for (const std::uint64_t budget :
         std::vector<std::uint64_t>{0, POLL_INTERVAL, 4 * POLL_INTERVAL, 16 * POLL_INTERVAL}) {
        SCOPED_TRACE(budget);
        TranspositionTable table(1000);
        const RootSearch fallback = get_fallback_move(start, table, budget);
        const std::optional<Move> move = fallback.answer();
        ASSERT_TRUE(move.has_value());
        EXPECT_TRUE(is_legal(start, move->uci_notation())) << move->uci_notation();
        EXPECT_EQ(table.size(), 0u);
        // Frontier nodes stop at 1 + budget; the depth-1 children's own
        // nodes and settled quiescence children come on top.
        EXPECT_LT(fallback.nodes, 4 * (budget + POLL_INTERVAL));
    }
    // The game it was given is untouched.
    EXPECT_EQ(start.fen(), lattice().fen());
}

TEST(Fallback, NoLegalMoveGivesNothingAndASingleMoveIsThatMove) {
    TranspositionTable table(100);
    EXPECT_FALSE(get_fallback_move(game_of(FOOLS_MATE), table).answer().has_value());
    Game only = game_of(ONLY_MOVE);
    EXPECT_EQ(get_fallback_move(only, table, 0).answer(), legal_move(only, "a1b2"));
}

// ---------------------------------------------------------------------------
// End to end: a legal answer on the lattice however the search ends

TEST(StopEndToEnd, TheLatticeAlwaysGetsALegalBestmove) {
    const std::string position = "position startpos moves " + LATTICE_MOVES + "\n";
    const std::vector<std::string> endings = {
        "go infinite\nstop\n",                                 // stopped at once
        "go\nisready\nstop\n",                                 // stopped at once, no limits
        "go movetime 0\nwait\n",                               // a zero timer
        "go movetime 60\nwait\n",                              // the timer inside a large iteration
        "go wtime 200 btime 200 winc 1000 binc 1000\nwait\n",  // the clock of the issue
        "go wtime 2000 btime 2000 winc 0 binc 0\nwait\n",      // a few milliseconds of clock
    };
    std::string input;
    for (const std::string& ending : endings) input += position + ending;
    input += "quit\n";
    const korvane::testing::ProcessResult r = korvane::testing::run_process(korvane::testing::engine_path(), {}, input);
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    std::vector<std::string> moves;
    for (const std::string& line : korvane::testing::lines_of(r.out))
        if (line.rfind("bestmove ", 0) == 0) moves.push_back(line.substr(9));
    ASSERT_EQ(moves.size(), endings.size()) << r.out;
    for (const std::string& m : moves) EXPECT_TRUE(is_legal(lattice(), m)) << m;
}
