// Move-path counts against published values: the standard positions and a
// set of positions known for catching en-passant, castling and promotion
// faults. Depths are kept moderate so the suite stays quick in every build.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "chess/game.hpp"
#include "support/chess_helpers.hpp"
#include "tools/perft.hpp"

using namespace korvane;
using korvane::testing::game_of;

namespace {

struct PerftCase {
    const char* name;
    const char* fen;
    std::vector<std::uint64_t> counts;  // depth 1, 2, ...
};

void check_counts(const PerftCase& c) {
    SCOPED_TRACE(std::string(c.name) + ": " + c.fen);
    Game g = game_of(c.fen);
    const std::string fen_before = g.fen();
    const std::uint64_t hash_before = g.hash;
    EXPECT_EQ(perft(g, 0), 1u);
    for (std::size_t d = 0; d < c.counts.size(); ++d)
        EXPECT_EQ(perft(g, static_cast<std::uint8_t>(d + 1)), c.counts[d]) << "depth " << d + 1;
    // The game is as before.
    EXPECT_EQ(g.fen(), fen_before);
    EXPECT_EQ(g.hash, hash_before);
    EXPECT_EQ(g.state_count(), 1u);
    EXPECT_TRUE(g.caches_consistent());
}

}  // namespace

TEST(Perft, StartPosition) {
    check_counts(
        {"start", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", {20, 400, 8902, 197281, 4865609}});
}

TEST(Perft, Kiwipete) {
    check_counts({"kiwipete",
                  "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
                  {48, 2039, 97862, 4085603}});
}

TEST(Perft, RookEndgame) {
    check_counts({"position 3", "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", {14, 191, 2812, 43238, 674624}});
}

TEST(Perft, PromotionsAndCastlingRights) {
    check_counts(
        {"position 4", "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1", {6, 264, 9467, 422333}});
    // The same position with colours swapped must count the same.
    check_counts({"position 4 mirrored",
                  "r2q1rk1/pP1p2pp/Q4n2/bbp1p3/Np6/1B3NBn/pPPP1PPP/R3K2R b KQ - 0 1",
                  {6, 264, 9467, 422333}});
}

TEST(Perft, Position5) {
    check_counts(
        {"position 5", "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8", {44, 1486, 62379, 2103487}});
}

TEST(Perft, Position6) {
    check_counts({"position 6",
                  "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10",
                  {46, 2079, 89890, 3894594}});
}

TEST(Perft, EnPassantPinsAndDiscoveries) {
    const PerftCase cases[] = {
        {"en passant would expose the king (1)", "3k4/3p4/8/K1P4r/8/8/8/8 b - - 0 1", {18, 92, 1670, 10138, 185429}},
        {"en passant would expose the king (2)", "8/8/4k3/8/2p5/8/B2P2K1/8 w - - 0 1", {13, 102, 1266, 10276, 135655}},
        {"en passant gives check", "8/8/1k6/2b5/2pP4/8/5K2/8 b - d3 0 1", {15, 126, 1928, 13931, 206379}},
        {"en passant after the double step",
         "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3",
         {31, 707, 21637}},
        {"kiwipete after a2a4",
         "r3k2r/p1ppqpb1/bn2pnp1/3PN3/Pp2P3/2N2Q1p/1PPBBPPP/R3K2R b KQkq a3 0 1",
         {44, 2149, 90978}},
    };
    for (const PerftCase& c : cases) check_counts(c);
}

TEST(Perft, CastlingCases) {
    const PerftCase cases[] = {
        {"short castling gives check", "5k2/8/8/8/8/8/8/4K2R w K - 0 1", {15, 66, 1198, 6399, 120330}},
        {"long castling gives check", "3k4/8/8/8/8/8/8/R3K3 w Q - 0 1", {16, 71, 1286, 7418, 141077}},
        {"castling rights lost by captures", "r3k2r/1b4bq/8/8/8/8/7B/R3K2R w KQkq - 0 1", {26, 1141, 27826}},
        {"castling prevented", "r3k2r/8/3Q4/8/8/5q2/8/R3K2R b KQkq - 0 1", {44, 1494, 50509}},
    };
    for (const PerftCase& c : cases) check_counts(c);
}

TEST(Perft, PromotionCases) {
    const PerftCase cases[] = {
        {"promote out of check", "2K2r2/4P3/8/8/8/8/8/3k4 w - - 0 1", {11, 133, 1442, 19174, 266199}},
        {"discovered check", "8/8/1P2K3/8/2n5/1q6/8/5k2 b - - 0 1", {29, 165, 5160, 31961, 1004658}},
        {"promote to give check", "4k3/1P6/8/8/8/8/K7/8 w - - 0 1", {9, 40, 472, 2661, 38983, 217342}},
        {"under-promote to avoid stalemate", "8/P1k5/K7/8/8/8/8/8 w - - 0 1", {6, 27, 273, 1329, 18135, 92683}},
        {"self stalemate", "K1k5/8/P7/8/8/8/8/8 w - - 0 1", {2, 6, 13, 63, 382, 2217}},
        {"stalemate and checkmate", "8/k1P5/8/1K6/8/8/8/8 w - - 0 1", {10, 25, 268, 926, 10857, 43261}},
        {"double check", "8/8/2k5/5q2/5n2/8/5K2/8 b - - 0 1", {37, 183, 6559, 23527}},
        {"both sides promote", "r3k2r/1P4P1/8/8/8/8/1p4p1/R3K2R w KQkq - 0 1", {39, 1007, 28659}},
        {"nine queens", "R6R/3Q4/1Q4Q1/4Q3/2Q4Q/Q4Q2/pp1Q4/kBNN1KB1 w - - 0 1", {218, 99, 19073}},
    };
    for (const PerftCase& c : cases) check_counts(c);
}

TEST(Perft, PositionsWithoutMoves) {
    Game mate = game_of("rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3");
    EXPECT_EQ(perft(mate, 0), 1u);
    EXPECT_EQ(perft(mate, 1), 0u);
    EXPECT_EQ(perft(mate, 3), 0u);
    Game stalemate = game_of("7k/5Q2/6K1/8/8/8/8/8 b - - 0 1");
    EXPECT_EQ(perft(stalemate, 1), 0u);
    EXPECT_EQ(perft(stalemate, 2), 0u);
}
