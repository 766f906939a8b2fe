// The bitboard path counter of the tests, an implementation of the rules of
// its own, must give exactly the counts of perft on the game's legal move
// lists. Checked on the positions of tests/data/perft_positions.txt against
// their counts, on positions only a FEN can set up (rights without king or rook at home, en-passant files with no pawn
// to take, pawns on their first or last rank, a side not to move in check, kings side by side, nine queens), and on
// positions reached from all of these by seeded random play.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "chess/game.hpp"
#include "support/chess_helpers.hpp"
#include "support/fast_perft.hpp"
#include "support/perft_positions.hpp"
#include "support/reference_rules.hpp"
#include "tools/perft.hpp"

using namespace korvane;
using namespace korvane::testing;

namespace {

// Bitboard and list counts at every depth up to `max_depth`; the game must
// come back unchanged from both.
void expect_same_counts(Game& g, int max_depth) {
    const std::string fen = g.fen();
    const std::uint64_t hash = g.get_hash();
    for (int d = 0; d <= max_depth; ++d) {
        const std::uint8_t depth = static_cast<std::uint8_t>(d);
        const std::optional<std::uint64_t> fast = fast_perft(g, depth);
        ASSERT_TRUE(fast.has_value()) << fen;
        ASSERT_EQ(*fast, perft(g, depth)) << fen << " depth " << d;
        ASSERT_EQ(fast_perft_with(g, depth, PopCount::Portable), fast) << fen << " depth " << d;
    }
    ASSERT_EQ(g.fen(), fen);
    ASSERT_EQ(g.get_hash(), hash);
}

}  // namespace

TEST(FastPerft, PublishedCounts) {
    for (const PerftPosition& p : korvane::testing::read_perft_positions()) {
        SCOPED_TRACE(p.name + ": " + p.fen);
        const Game g = game_of(p.fen);
        for (std::size_t d = 0; d < p.counts.size() && p.counts[d] <= korvane::testing::TEST_PATH_LIMIT; ++d) {
            const auto depth = static_cast<std::uint8_t>(d + 1);
            EXPECT_EQ(fast_perft(g, depth), p.counts[d]) << "depth " << d + 1;
            EXPECT_EQ(fast_perft_with(g, depth, PopCount::Portable), p.counts[d]) << "depth " << d + 1;
        }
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
    const std::vector<std::string> starts = walk_starts({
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
    });
    long positions = 0;
    for (const std::string& fen : starts) {
        const auto walk =
            random_walk(game_of(fen), {.seed = 20240601, .games = 6, .plies = 80}, [&](Game& g, const MoveList& legal) {
                SCOPED_TRACE(g.fen());
                const std::optional<std::uint64_t> fast = fast_perft(g, 1);
                if (fast) {
                    EXPECT_EQ(*fast, legal.size());
                    EXPECT_EQ(fast_perft(g, 2), perft(g, 2));
                    ++positions;
                    // Deeper counts on every eighth position keep the run short.
                    if (positions % 8 == 3) expect_same_counts(g, 3);
                } else {
                    // Declined only once a king is gone.
                    EXPECT_FALSE(g.king_exists(g.player()) && g.king_exists(the_other(g.player())));
                }
                return !::testing::Test::HasFailure();
            });
        EXPECT_EQ(walk.inconsistent, "") << fen;
    }
    EXPECT_GT(positions, 3000);
}

TEST(FastPerft, DeclinesPositionsWithoutOneKingEach) {
    // A second White king, put on the board square by square (the FEN
    // reader refuses one).
    Game two_kings = game_of("4k3/8/8/8/8/8/8/4K3 w - - 0 1");
    two_kings.set_position(Position::from_index(0), Piece{PieceType::King, Player::White});
    EXPECT_FALSE(fast_perft(two_kings, 2).has_value());

    // A king away from the square recorded for it.
    Game moved = game_of("4k3/8/8/8/8/8/8/4K3 w - - 0 1");
    moved.set_position(Position::from_index(4), std::nullopt);
    moved.set_position(Position::from_index(3), Piece{PieceType::King, Player::White});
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
