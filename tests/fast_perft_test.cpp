// The bitboard path counter must give exactly the counts of the list-based
// perft, which plays every move of Game::get_moves. Checked on the standard
// positions against their published totals, on positions only a FEN can set
// up (rights without king or rook at home, en-passant files with no pawn to
// take, pawns on their first or last rank, a side not to move in check,
// kings side by side, nine queens), and on positions reached from all of
// these by seeded random play.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "chess/fast_perft.hpp"
#include "chess/game.hpp"
#include "support/chess_helpers.hpp"
#include "tools/perft.hpp"

using namespace korvane;
using korvane::testing::game_of;

namespace {

// Fast and reference counts at every depth up to `max_depth`; the game must
// come back unchanged from both.
void expect_same_counts(Game& g, int max_depth) {
    const std::string fen = g.fen();
    const std::uint64_t hash = g.hash;
    for (int d = 0; d <= max_depth; ++d) {
        const std::uint8_t depth = static_cast<std::uint8_t>(d);
        const std::optional<std::uint64_t> fast = fast_perft(g, depth);
        ASSERT_TRUE(fast.has_value()) << fen;
        ASSERT_EQ(*fast, perft_reference(g, depth)) << fen << " depth " << d;
        ASSERT_EQ(fast_perft_with(g, depth, PopCount::Portable), fast) << fen << " depth " << d;
    }
    ASSERT_EQ(g.fen(), fen);
    ASSERT_EQ(g.hash, hash);
}

struct Published {
    const char* fen;
    int depth;
    std::uint64_t total;
};

}  // namespace

TEST(FastPerft, PublishedTotals) {
    const Published cases[] = {
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 5, 4865609},
        {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", 4, 4085603},
        {"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", 6, 11030083},
        {"r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1", 5, 15833292},
        {"r2q1rk1/pP1p2pp/Q4n2/bbp1p3/Np6/1B3NBn/pPPP1PPP/R3K2R b KQ - 0 1", 5, 15833292},
        {"rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8", 4, 2103487},
        {"r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10", 4, 3894594},
        {"3k4/3p4/8/K1P4r/8/8/8/8 b - - 0 1", 6, 1134888},
        {"8/8/1k6/2b5/2pP4/8/5K2/8 b - d3 0 1", 6, 1440467},
        {"5k2/8/8/8/8/8/8/4K2R w K - 0 1", 6, 661072},
        {"3k4/8/8/8/8/8/8/R3K3 w Q - 0 1", 6, 803711},
        {"r3k2r/1b4bq/8/8/8/8/7B/R3K2R w KQkq - 0 1", 4, 1274206},
        {"r3k2r/8/3Q4/8/8/5q2/8/R3K2R b KQkq - 0 1", 4, 1720476},
        {"2K2r2/4P3/8/8/8/8/8/3k4 w - - 0 1", 6, 3821001},
        {"8/8/1P2K3/8/2n5/1q6/8/5k2 b - - 0 1", 5, 1004658},
        {"4k3/1P6/8/8/8/8/K7/8 w - - 0 1", 6, 217342},
        {"8/P1k5/K7/8/8/8/8/8 w - - 0 1", 6, 92683},
        {"K1k5/8/P7/8/8/8/8/8 w - - 0 1", 6, 2217},
        {"8/k1P5/8/1K6/8/8/8/8 w - - 0 1", 7, 567584},
        {"8/8/2k5/5q2/5n2/8/5K2/8 b - - 0 1", 4, 23527},
    };
    for (const Published& c : cases) {
        Game g = game_of(c.fen);
        EXPECT_EQ(fast_perft(g, static_cast<std::uint8_t>(c.depth)), c.total) << c.fen;
        EXPECT_EQ(fast_perft_with(g, static_cast<std::uint8_t>(c.depth), PopCount::Portable), c.total) << c.fen;
        EXPECT_EQ(perft(g, static_cast<std::uint8_t>(c.depth)), c.total) << c.fen;
    }
}

TEST(FastPerft, OddPositionsMatchTheLists) {
    const char* fens[] = {
        // Rights without the rook at home; a rook that can still get there.
        "4k3/8/8/8/8/8/8/4K3 w KQkq - 0 1",
        "4k3/8/8/8/8/8/7R/4K3 w K - 0 1",
        "r3k3/8/8/8/8/8/8/4K3 b kq - 0 1",
        // Another piece on the corner (its moves keep the right), a rook of
        // the other side on it (its moves take the corner's right).
        "4k3/8/8/8/8/8/6R1/4K2N w K - 0 1",
        "4k2R/8/8/8/8/8/8/4K2r w Kk - 0 1",
        "r3k2r/8/8/8/8/8/8/r3K2R w KQkq - 0 1",
        // Castling four plies on needs the rule exactly: a knight leaving h1
        // keeps White's right; a Black rook leaving a1 takes it; a Black rook
        // taken on a8 takes Black's right even when another one comes back.
        "4k3/8/8/8/8/8/8/4K1Rn b K - 0 1",
        "4k3/8/8/8/8/8/8/r2RK3 b Q - 0 1",
        "r3k3/8/8/8/4B3/8/r7/4K3 w q - 0 1",
        // Rights with the king away from home.
        "r3k2r/8/8/8/8/8/8/R2K3R w KQkq - 0 1",
        "r2k3r/8/8/8/8/8/8/R3K2R b KQkq - 0 1",
        // The queen-side b-square attacked, the king's squares attacked.
        "1r2k3/8/8/8/8/8/8/R3K2R w KQ - 0 1",
        "4k3/8/8/8/8/8/8/R3K2R w KQ - 0 1",
        "4k3/8/8/8/2b5/8/8/R3K2R w KQ - 0 1",
        "4k3/8/8/8/8/8/6n1/R3K2R w KQ - 0 1",
        // En passant: valid, no pawn to take, target occupied, exposing the
        // king along the rank, taking a checking pawn, a file named for the
        // side to move's own pawn.
        "4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1",
        "4k3/8/8/4P3/8/8/8/4K3 w - d6 0 1",
        "4k3/8/3n4/3pP3/8/8/8/4K3 w - d6 0 1",
        "8/8/8/K2pP2r/8/8/8/4k3 w - d6 0 1",
        "8/8/8/2k5/3Pp3/8/8/4K3 b - d3 0 1",
        "4k3/8/8/8/3Pp3/8/8/4K3 w - d3 0 1",
        "4k3/8/8/2PpP3/8/8/8/4K3 w - d 0 1",
        // Pawns on their first and last ranks.
        "4k2P/8/8/8/8/8/8/P3K2p w - - 0 1",
        "p3k3/8/8/8/8/8/8/4K2P b - - 0 1",
        "4k3/8/8/8/8/8/8/PPP1K1pp w - - 0 1",
        "PPP1k1pp/8/8/8/8/8/8/4K3 b - - 0 1",
        // The side not to move in check: its king may be taken.
        "4k3/8/8/8/8/8/4R3/4K3 w - - 0 1",
        "4k3/3P4/8/8/8/8/8/4K3 w - - 0 1",
        "4k3/8/8/8/8/8/8/R3K2r w Q - 0 1",
        "3qk3/8/8/8/8/8/8/3QK3 b - - 0 1",
        "r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1",
        // Both sides in check; kings side by side.
        "4k3/4R3/8/8/8/8/4r3/4K3 w - - 0 1",
        "8/8/8/3kK3/8/8/8/8 w - - 0 1",
        "8/8/8/3kK3/8/8/8/7Q w - - 0 1",
        "8/8/8/8/8/2n5/3kK3/8 b - - 0 1",
        // Much material.
        "k7/8/8/8/QQQQQQQQ/8/8/Q3K3 b - - 0 1",
        "R6R/3Q4/1Q4Q1/4Q3/2Q4Q/Q4Q2/pp1Q4/kBNN1KB1 w - - 0 1",
    };
    for (const char* fen : fens) {
        SCOPED_TRACE(fen);
        Game g = game_of(fen);
        expect_same_counts(g, 4);
    }
}

TEST(FastPerft, RandomPlayMatchesTheLists) {
    const char* starts[] = {
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
        "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
        "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
        "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
        "r3k2r/1P4P1/8/8/8/8/1p4p1/R3K2R w KQkq - 0 1",
        "4k3/8/8/8/8/8/6R1/4K2N w KQkq - 0 1",
        "4k2R/8/8/8/8/8/8/4K2r w Kk - 0 1",
        "rnbqkbnr/pppppppp/8/8/8/8/8/4K3 w KQkq e3 0 1",
        "4k3/pppppppp/8/8/8/8/PPPPPPPP/4K3 w - - 0 1",
        "r3k3/8/8/8/8/8/8/4K2R b Kq - 0 1",
        "4k2P/p7/8/8/8/8/7P/P3K2p w - - 0 1",
        "4k3/8/8/8/8/8/4R3/4K3 w - - 0 1",
        "r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1",
        "8/8/8/3kK3/2p5/8/3P4/8 w - - 0 1",
    };
    std::mt19937 rng(20240601);
    int positions = 0;
    for (const char* fen : starts) {
        for (int game = 0; game < 6; ++game) {
            Game g = game_of(fen);
            for (int ply = 0; ply < 80; ++ply) {
                SCOPED_TRACE(g.fen());
                MoveList legal;
                g.get_moves(legal, true);
                const std::optional<std::uint64_t> fast = fast_perft(g, 1);
                if (fast) {
                    ASSERT_EQ(*fast, legal.size());
                    ++positions;
                    // Deeper counts on every eighth position keep the run short.
                    if (ply % 8 == 3) expect_same_counts(g, 3);
                } else {
                    // Declined only once a king is gone.
                    ASSERT_FALSE(g.king_exists(g.player()) && g.king_exists(the_other(g.player())));
                }
                ASSERT_EQ(perft(g, 2), perft_reference(g, 2));
                if (legal.empty() || g.free_states() < 2) break;
                g.push(legal[rng() % legal.size()]);
            }
        }
    }
    EXPECT_GT(positions, 3000);
}

TEST(FastPerft, DeclinesPositionsWithoutOneKingEach) {
    // A second White king, put on the board square by square (the FEN
    // reader refuses one): the lists count it, on copies of the same game.
    Game two_kings = game_of("4k3/8/8/8/8/8/8/4K3 w - - 0 1");
    two_kings.set_square(0, make_code(PieceType::King, Player::White));
    EXPECT_FALSE(fast_perft(two_kings, 2).has_value());
    Game copy = two_kings.clone();
    EXPECT_EQ(perft(two_kings, 3), perft_reference(copy, 3));
    EXPECT_EQ(perft(two_kings, 0), 1u);

    // A king away from the square recorded for it.
    Game moved = game_of("4k3/8/8/8/8/8/8/4K3 w - - 0 1");
    moved.set_square(4, NO_PIECE);
    moved.set_square(3, make_code(PieceType::King, Player::White));
    EXPECT_FALSE(fast_perft(moved, 1).has_value());
    EXPECT_EQ(perft(moved, 1), 0u);

    // The Black king taken: Black, to move, has no move at all.
    Game taken = game_of("4k3/8/8/8/8/8/4R3/4K3 w - - 0 1");
    const std::optional<Move> capture = Move::from_uci_notation("e2e8", taken);
    ASSERT_TRUE(capture.has_value());
    taken.push(*capture);
    EXPECT_FALSE(fast_perft(taken, 1).has_value());
    EXPECT_EQ(perft(taken, 0), 1u);
    EXPECT_EQ(perft(taken, 1), 0u);
    EXPECT_EQ(perft(taken, 3), 0u);
}
