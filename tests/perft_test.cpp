// Move-path counts of the game's own legal move lists against the counts of
// tests/data/perft_positions.txt: the standard positions and a set known for
// catching en-passant, castling and promotion faults, at every depth of at
// most about a million paths (deeper counts are for the benchmarks). Then
// the split of the perft mode over threads, which must give the counts of a
// plain count for any number of threads, and the reading of its thread
// count.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "chess/game.hpp"
#include "support/chess_helpers.hpp"
#include "support/perft_positions.hpp"
#include "tools/perft.hpp"

using namespace korvane;
using korvane::testing::game_of;
using korvane::testing::PerftPosition;
using korvane::testing::read_perft_positions;
using korvane::testing::TEST_PATH_LIMIT;

namespace {

// The counts of perft_split, checked to arrive once each and in order.
std::vector<std::uint64_t> split_counts(const Game& game, std::span<const Move> first_moves, std::uint8_t depth,
                                        unsigned threads) {
    std::vector<std::uint64_t> counts;
    perft_split(game, first_moves, depth, threads, [&](std::size_t i, std::uint64_t count) {
        EXPECT_EQ(i, counts.size());
        counts.push_back(count);
    });
    return counts;
}

// perft at depth - 1 after each legal move, one move after the other.
std::vector<std::uint64_t> plain_counts(Game game, std::span<const Move> first_moves, std::uint8_t depth) {
    std::vector<std::uint64_t> counts;
    for (const Move m : first_moves) {
        game.push(m);
        counts.push_back(perft(game, static_cast<std::uint8_t>(depth - 1)));
        game.pop(m);
    }
    return counts;
}

std::vector<Move> legal_moves(Game& g) {
    MoveList moves;
    g.get_moves(moves, true);
    return {moves.begin(), moves.end()};
}

// The deepest depth of the position whose count stays within `limit` (at
// least 1).
std::uint8_t depth_within(const PerftPosition& p, std::uint64_t limit) {
    std::uint8_t depth = 1;
    while (depth < p.counts.size() && p.counts[depth] <= limit) ++depth;
    return depth;
}

}  // namespace

TEST(Perft, PublishedCounts) {
    const std::vector<PerftPosition> positions = read_perft_positions();
    // The file holds 37 positions today; a truncated copy fails here.
    ASSERT_GE(positions.size(), 37u);
    std::size_t checked = 0;
    for (const PerftPosition& p : positions) {
        SCOPED_TRACE(p.name + ": " + p.fen);
        Game g = game_of(p.fen);
        const std::string fen_before = g.fen();
        const std::uint64_t hash_before = g.get_hash();
        EXPECT_EQ(perft(g, 0), 1u);
        ASSERT_LE(p.counts.front(), TEST_PATH_LIMIT);
        for (std::size_t d = 0; d < p.counts.size() && p.counts[d] <= TEST_PATH_LIMIT; ++d)
            EXPECT_EQ(perft(g, static_cast<std::uint8_t>(d + 1)), p.counts[d]) << "depth " << d + 1;
        // The game is as before.
        EXPECT_EQ(g.fen(), fen_before);
        EXPECT_EQ(g.get_hash(), hash_before);
        EXPECT_EQ(g.state_count(), 1u);
        EXPECT_TRUE(g.caches_consistent());
        ++checked;
    }
    EXPECT_EQ(checked, positions.size());
}

TEST(Perft, PositionsWithoutMoves) {
    Game mate = game_of("rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3");
    EXPECT_EQ(perft(mate, 0), 1u);
    EXPECT_EQ(perft(mate, 1), 0u);
    EXPECT_EQ(perft(mate, 3), 0u);
    Game stalemate = game_of("7k/5Q2/6K1/8/8/8/8/8 b - - 0 1");
    EXPECT_EQ(perft(stalemate, 1), 0u);
    EXPECT_EQ(perft(stalemate, 2), 0u);
    for (const unsigned threads : {1u, 4u})
        for (const std::uint8_t depth : {1, 2, 3, 5}) EXPECT_TRUE(split_counts(mate, {}, depth, threads).empty());
}

TEST(PerftSplit, SameCountsForEveryThreadCount) {
    for (const PerftPosition& p : read_perft_positions()) {
        SCOPED_TRACE(p.name + ": " + p.fen);
        Game g = game_of(p.fen);
        const std::vector<Move> first = legal_moves(g);
        const std::string fen_before = g.fen();
        for (std::uint8_t depth = 1; depth <= depth_within(p, 30'000); ++depth) {
            SCOPED_TRACE("depth " + std::to_string(depth));
            const std::vector<std::uint64_t> expected = plain_counts(g, first, depth);
            for (const unsigned threads : {1u, 3u, 8u})
                ASSERT_EQ(split_counts(g, first, depth, threads), expected) << threads << " threads";
        }
        EXPECT_EQ(g.fen(), fen_before);
    }
}

TEST(PerftSplit, FirstMovesWithFewOrNoReplies) {
    // Queen and king against king: many first moves mate or stalemate, the
    // others leave one or two replies, so the work items are few.
    for (const char* fen : {"7k/8/6KQ/8/8/8/8/8 w - - 0 1", "k7/2Q5/1K6/8/8/8/8/8 w - - 0 1"}) {
        SCOPED_TRACE(fen);
        Game g = game_of(fen);
        const std::vector<Move> first = legal_moves(g);
        for (std::uint8_t depth = 1; depth <= 5; ++depth) {
            const std::vector<std::uint64_t> expected = plain_counts(g, first, depth);
            for (const unsigned threads : {1u, 2u, 7u, 256u})
                ASSERT_EQ(split_counts(g, first, depth, threads), expected) << int(depth) << " " << threads;
        }
        // Only the first moves that leave no reply: no work item at all.
        std::vector<Move> ending;
        for (const Move m : first) {
            g.push(m);
            if (legal_moves(g).empty()) ending.push_back(m);
            g.pop(m);
        }
        ASSERT_FALSE(ending.empty());
        for (const unsigned threads : {1u, 3u})
            EXPECT_EQ(split_counts(g, ending, 4, threads), std::vector<std::uint64_t>(ending.size(), 0));
    }
}

TEST(PerftSplit, RandomPositionsFromPlay) {
    std::mt19937 rng(20250601);
    int positions = 0;
    for (const char* fen : {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
                            "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
                            "r3k2r/1P4P1/8/8/8/8/1p4p1/R3K2R w KQkq - 0 1"}) {
        for (int game = 0; game < 4; ++game) {
            Game g = game_of(fen);
            for (int ply = 0; ply < 60; ++ply) {
                std::vector<Move> first = legal_moves(g);
                if (first.empty()) break;
                if (ply % 10 == 5) {
                    SCOPED_TRACE(g.fen());
                    const std::uint8_t depth = first.size() > 15 ? 3 : 4;
                    const std::vector<std::uint64_t> expected = plain_counts(g, first, depth);
                    ASSERT_EQ(split_counts(g, first, depth, 1), expected);
                    ASSERT_EQ(split_counts(g, first, depth, 5), expected);
                    ++positions;
                }
                g.push(first[rng() % first.size()]);
            }
        }
    }
    EXPECT_GT(positions, 50);
}

TEST(PerftThreads, Setting) {
    // Unset: every hardware thread, 1 when the machine does not say.
    EXPECT_EQ(perft_thread_count(std::nullopt, 12), 12u);
    EXPECT_EQ(perft_thread_count(std::nullopt, 0), 1u);
    EXPECT_EQ(perft_thread_count(std::nullopt, 1), 1u);
    // Digits with an optional '+', 1 to 256; the hardware does not matter.
    EXPECT_EQ(perft_thread_count("1", 12), 1u);
    EXPECT_EQ(perft_thread_count("+8", 12), 8u);
    EXPECT_EQ(perft_thread_count("007", 12), 7u);
    EXPECT_EQ(perft_thread_count("256", 2), 256u);
    EXPECT_EQ(perft_thread_count("40", 0), 40u);
    for (const char* bad : {"", "0", "+0", "000", "257", "1000", "-1", "-0", "+", "++2", "x", "4x", "1e2", " 4", "4 ",
                            "four", "99999999999999999999999999"})
        EXPECT_EQ(perft_thread_count(bad, 12), std::nullopt) << '"' << bad << '"';
}
