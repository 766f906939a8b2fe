// Move generation: the per-piece generation order, castling and en-passant
// conditions, the legality filter, and the attack test.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "chess/game.hpp"
#include "support/chess_helpers.hpp"
#include "support/move_texts.hpp"
#include "support/reference_rules.hpp"
#include "tools/perft.hpp"

using namespace korvane;
using namespace korvane::testing;

namespace {

Position pos(const char* s) { return Position::from_index(sq(s)); }

std::vector<std::string> legal_texts(const std::string& fen) {
    Game g = game_of(fen);
    return move_texts(g, true);
}

std::vector<std::string> pseudo_texts(const std::string& fen) {
    Game g = game_of(fen);
    return move_texts(g, false);
}

// The moves of the list whose text starts at the given square, in list order.
std::vector<std::string> from_square(const std::vector<std::string>& all, const std::string& square) {
    std::vector<std::string> out;
    for (const std::string& t : all)
        if (t.compare(0, 2, square) == 0) out.push_back(t);
    return out;
}

bool contains(const std::vector<std::string>& all, const std::string& text) {
    return std::find(all.begin(), all.end(), text) != all.end();
}

using Texts = std::vector<std::string>;

}  // namespace

// ---------------------------------------------------------------------------
// Generation order

TEST(GenerationOrder, StartPosition) {
    const Texts expected = {"b1c3", "b1a3", "g1h3", "g1f3", "a2a4", "a2a3", "b2b4", "b2b3", "c2c4", "c2c3",
                            "d2d4", "d2d3", "e2e4", "e2e3", "f2f4", "f2f3", "g2g4", "g2g3", "h2h4", "h2h3"};
    EXPECT_EQ(legal_texts(std::string(START_FEN)), expected);
    EXPECT_EQ(pseudo_texts(std::string(START_FEN)), expected);
    // Squares are visited from a1 on, so Black's pawns come before its knights.
    const Texts black = {"a7a5", "a7a6", "b7b5", "b7b6", "c7c5", "c7c6", "d7d5", "d7d6", "e7e5", "e7e6",
                         "f7f5", "f7f6", "g7g5", "g7g6", "h7h5", "h7h6", "b8a6", "b8c6", "g8f6", "g8h6"};
    EXPECT_EQ(legal_texts("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1"), black);
}

TEST(GenerationOrder, SlidersRayByRay) {
    // A rook on a1: b1 to h1, then a2 to a8.
    EXPECT_EQ(from_square(pseudo_texts("7k/8/8/8/8/2K5/8/R7 w - - 0 1"), "a1"),
              (Texts{"a1b1", "a1c1", "a1d1", "a1e1", "a1f1", "a1g1", "a1h1", "a1a2", "a1a3", "a1a4", "a1a5", "a1a6",
                     "a1a7", "a1a8"}));
    // A queen on d4 between blockers: straight (0,+1), (0,-1), (+1,0), (-1,0),
    // then diagonal (+1,+1), (-1,-1), (+1,-1), (-1,+1). Own pieces stop a ray
    // before them, enemy pieces are taken and end it.
    EXPECT_EQ(from_square(pseudo_texts("7k/8/5p2/1P1P4/P2Q1n2/2P5/3p4/K7 w - - 0 1"), "d4"),
              (Texts{"d4e4", "d4f4", "d4c4", "d4b4", "d4d3", "d4d2", "d4e5", "d4f6", "d4c5", "d4b6", "d4a7", "d4e3",
                     "d4f2", "d4g1"}));
    // A bishop uses the diagonal order only.
    EXPECT_EQ(from_square(pseudo_texts("7k/8/8/8/8/8/1B6/K7 w - - 0 1"), "b2"),
              (Texts{"b2c3", "b2d4", "b2e5", "b2f6", "b2g7", "b2h8", "b2a3", "b2c1"}));
}

TEST(GenerationOrder, KnightJumpsAndKingSteps) {
    // Jumps (+1,+2), (+2,+1), (-1,-2), (-2,-1), (+1,-2), (-2,+1), (-1,+2), (+2,-1).
    EXPECT_EQ(from_square(pseudo_texts("7k/8/8/8/3N4/8/8/K7 w - - 0 1"), "d4"),
              (Texts{"d4f5", "d4e6", "d4b3", "d4c2", "d4b5", "d4e2", "d4f3", "d4c6"}));
    // An enemy piece is taken, an own piece stops the jump.
    EXPECT_EQ(from_square(pseudo_texts("7k/8/4p3/8/3N4/1P6/8/K7 w - - 0 1"), "d4"),
              (Texts{"d4f5", "d4e6", "d4c2", "d4b5", "d4e2", "d4f3", "d4c6"}));
    // Steps (0,+1), (0,-1), (+1,0), (-1,0), (+1,+1), (+1,-1), (-1,+1), (-1,-1).
    EXPECT_EQ(from_square(pseudo_texts("7k/8/8/8/3K4/8/8/8 w - - 0 1"), "d4"),
              (Texts{"d4e4", "d4c4", "d4d5", "d4d3", "d4e5", "d4c5", "d4e3", "d4c3"}));
}

TEST(GenerationOrder, PawnPushesCapturesAndPromotions) {
    // Promotions Queen, Rook, Bishop, Knight: the step first, then captures
    // towards the higher column, then towards the lower one.
    EXPECT_EQ(from_square(pseudo_texts("4k3/4P3/8/8/8/8/8/K7 w - - 0 1"), "e7"), (Texts{}));  // e8 is blocked
    EXPECT_EQ(from_square(pseudo_texts("3r1r1k/4P3/8/8/8/8/8/K7 w - - 0 1"), "e7"),
              (Texts{"e7e8q", "e7e8r", "e7e8b", "e7e8n", "e7f8q", "e7f8r", "e7f8b", "e7f8n", "e7d8q", "e7d8r", "e7d8b",
                     "e7d8n"}));
    EXPECT_EQ(from_square(pseudo_texts("3r3k/4P3/8/8/8/8/8/K7 w - - 0 1"), "e7"),
              (Texts{"e7e8q", "e7e8r", "e7e8b", "e7e8n", "e7d8q", "e7d8r", "e7d8b", "e7d8n"}));
    EXPECT_EQ(from_square(pseudo_texts("7k/8/8/8/8/8/p7/1R5K b - - 0 1"), "a2"),
              (Texts{"a2a1q", "a2a1r", "a2a1b", "a2a1n", "a2b1q", "a2b1r", "a2b1b", "a2b1n"}));
    // Double step before single step; a blocked double step is left out.
    EXPECT_EQ(from_square(pseudo_texts("7k/8/8/8/4n3/3p1p2/4P3/K7 w - - 0 1"), "e2"), (Texts{"e2e3", "e2f3", "e2d3"}));
    EXPECT_EQ(from_square(pseudo_texts("7k/8/8/8/8/4n3/4P3/K7 w - - 0 1"), "e2"), (Texts{}));
    // After d7-d5 beside a pawn on e5: the step, the captures, then en passant.
    EXPECT_EQ(from_square(pseudo_texts("7k/8/5n2/3pP3/8/8/8/K7 w - d6 0 1"), "e5"), (Texts{"e5e6", "e5f6", "e5d6"}));
    Game g = game_of("7k/8/5n2/3pP3/8/8/8/K7 w - d6 0 1");
    MoveList moves;
    g.get_moves(moves, false);
    EXPECT_EQ(moves[moves.size() - 1], Move::en_passant(Player::White, 4, 3));
    // A pawn on its last row (possible only from a FEN) has no move.
    EXPECT_EQ(from_square(pseudo_texts("P6k/8/8/8/8/8/8/K7 w - - 0 1"), "a8"), (Texts{}));
    EXPECT_EQ(from_square(pseudo_texts("7k/8/8/8/8/8/8/K6p b - - 0 1"), "h1"), (Texts{}));
}

TEST(GenerationOrder, LegalListKeepsGenerationOrder) {
    const char* fens[] = {
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
        "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
        "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
    };
    for (const char* fen : fens) {
        const Texts pseudo = pseudo_texts(fen);
        const Texts legal = legal_texts(fen);
        // The legal list is a subsequence of the pseudo-legal list.
        std::size_t i = 0;
        for (const std::string& t : pseudo)
            if (i < legal.size() && legal[i] == t) ++i;
        EXPECT_EQ(i, legal.size()) << fen;
    }
}

// ---------------------------------------------------------------------------
// Kings, castling and en passant

TEST(KingMoves, NeverNextToTheOtherKing) {
    const Texts moves = from_square(pseudo_texts("8/8/4k3/8/4K3/8/8/8 w - - 0 1"), "e4");
    EXPECT_EQ(moves, (Texts{"e4f4", "e4d4", "e4e3", "e4f3", "e4d3"}));
    const Texts black = from_square(pseudo_texts("8/8/4k3/8/4K3/8/8/8 b - - 0 1"), "e6");
    EXPECT_EQ(black, (Texts{"e6f6", "e6d6", "e6e7", "e6f7", "e6d7"}));
    // Steps onto attacked squares are pseudo-legal; the filter removes them.
    EXPECT_TRUE(contains(pseudo_texts("3rk3/8/8/8/8/8/8/4K3 w - - 0 1"), "e1d1"));
    EXPECT_FALSE(contains(legal_texts("3rk3/8/8/8/8/8/8/4K3 w - - 0 1"), "e1d1"));
}

TEST(Castling, ConditionsOnSquaresAndAttacks) {
    struct Case {
        const char* what;
        const char* fen;
        bool short_castle;
        bool long_castle;
    };
    const Case cases[] = {
        {"free board", "4k3/8/8/8/8/8/8/R3K2R w KQ - 0 1", true, true},
        {"b1 attacked only", "1r2k3/8/8/8/8/8/8/R3K2R w KQ - 0 1", true, true},
        {"d1 attacked", "3rk3/8/8/8/8/8/8/R3K2R w KQ - 0 1", true, false},
        {"c1 attacked", "2r1k3/8/8/8/8/8/8/R3K2R w KQ - 0 1", true, false},
        {"f1 attacked", "4kr2/8/8/8/8/8/8/R3K2R w KQ - 0 1", false, true},
        {"g1 attacked", "4k1r1/8/8/8/8/8/8/R3K2R w KQ - 0 1", false, true},
        {"king in check", "k3r3/8/8/8/8/8/8/R3K2R w KQ - 0 1", false, false},
        {"bishop on g1's diagonal", "4k3/b7/8/8/8/8/8/R3K2R w KQ - 0 1", false, true},
        {"bishop on h1's diagonal only", "b3k3/8/8/8/8/8/8/R3K2R w KQ - 0 1", true, true},
        {"knight attacks d1", "4k3/8/8/8/8/8/2n5/R3K2R w KQ - 0 1", false, false},  // and e1: check
        {"pawn attacks f1", "4k3/8/8/8/8/8/6p1/R3K2R w KQ - 0 1", false, true},
        {"b1 occupied", "4k3/8/8/8/8/8/8/RN2K2R w KQ - 0 1", true, false},
        {"b1 occupied by an enemy", "4k3/8/8/8/8/8/8/Rn2K2R w KQ - 0 1", true, false},
        {"g1 occupied", "4k3/8/8/8/8/8/8/R3K1NR w KQ - 0 1", false, true},
        {"only the king-side right", "4k3/8/8/8/8/8/8/R3K2R w K - 0 1", true, false},
        {"only the queen-side right", "4k3/8/8/8/8/8/8/R3K2R w Q - 0 1", false, true},
        {"Black's rights do not count", "4k3/8/8/8/8/8/8/R3K2R w kq - 0 1", false, false},
        // Rights whose king or rook is not at home give no castling.
        {"no rooks", "4k3/8/8/8/8/8/8/4K3 w KQ - 0 1", false, false},
        {"knights on the corners", "4k3/8/8/8/8/8/8/N3K2N w KQ - 0 1", false, false},
        {"queens on the corners", "4k3/8/8/8/8/8/8/Q3K2Q w KQ - 0 1", false, false},
        {"king on f1", "4k3/8/8/8/8/8/8/R4K1R w KQ - 0 1", false, false},
        {"king on d1", "4k3/8/8/8/8/8/8/R2K3R w KQ - 0 1", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ": " + c.fen);
        const Texts pseudo = pseudo_texts(c.fen);
        const Texts legal = legal_texts(c.fen);
        EXPECT_EQ(contains(pseudo, "e1g1"), c.short_castle);
        EXPECT_EQ(contains(pseudo, "e1c1"), c.long_castle);
        EXPECT_EQ(contains(legal, "e1g1"), c.short_castle);
        EXPECT_EQ(contains(legal, "e1c1"), c.long_castle);
    }
    // Castling follows the king steps, short before long, and is a castling
    // move, not a king step of two squares.
    Game g = game_of("4k3/8/8/8/8/8/8/R3K2R w KQ - 0 1");
    MoveList moves;
    g.get_moves(moves, true);
    const Texts king = from_square(move_texts(moves), "e1");
    EXPECT_EQ(king, (Texts{"e1f1", "e1d1", "e1e2", "e1f2", "e1d2", "e1g1", "e1c1"}));
    EXPECT_TRUE(std::find(moves.begin(), moves.end(), Move::castling_short(Player::White)) != moves.end());
    EXPECT_TRUE(std::find(moves.begin(), moves.end(), Move::castling_long(Player::White)) != moves.end());
}

TEST(Castling, BlackSide) {
    EXPECT_EQ(from_square(legal_texts("r3k2r/8/8/8/8/8/8/4K3 b kq - 0 1"), "e8"),
              (Texts{"e8f8", "e8d8", "e8e7", "e8f7", "e8d7", "e8g8", "e8c8"}));
    EXPECT_EQ(from_square(legal_texts("r3k2r/8/8/8/8/8/8/1R2K3 b kq - 0 1"), "e8"),
              (Texts{"e8f8", "e8d8", "e8e7", "e8f7", "e8d7", "e8g8", "e8c8"}));  // b8 attacked only
    EXPECT_EQ(from_square(legal_texts("r3k2r/8/8/8/8/8/8/3RK3 b kq - 0 1"), "e8"),
              (Texts{"e8f8", "e8e7", "e8f7", "e8g8"}));
    // White's rights do not count for Black.
    EXPECT_FALSE(contains(legal_texts("r3k2r/8/8/8/8/8/8/4K3 b KQ - 0 1"), "e8g8"));
}

TEST(EnPassant, OnlyWithTheCapturedPawnAndAnEmptyTarget) {
    struct Case {
        const char* what;
        const char* fen;
        const char* move;
        bool en_passant;
    };
    const Case cases[] = {
        {"after a double step", "4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", "e5d6", true},
        {"towards the higher column", "4k3/8/8/4Pp2/8/8/8/4K3 w - f6 0 1", "e5f6", true},
        {"Black", "4k3/8/8/8/3Pp3/8/8/4K3 b - d3 0 1", "e4d3", true},
        {"no pawn on the captured square", "4k3/8/8/4P3/8/8/8/4K3 w - d6 0 1", "e5d6", false},
        {"a knight on the captured square", "4k3/8/8/3nP3/8/8/8/4K3 w - d6 0 1", "e5d6", false},
        {"an own pawn on the captured square", "4k3/8/8/3PP3/8/8/8/4K3 w - d6 0 1", "e5d6", false},
        {"the target is occupied", "4k3/8/3n4/3pP3/8/8/8/4K3 w - d6 0 1", "e5d6", false},
        {"the pawn is on the wrong row", "4k3/8/8/8/3pP3/8/8/4K3 w - d6 0 1", "e4d5", false},
        {"the column is not beside the pawn", "4k3/8/8/2p1P3/8/8/8/4K3 w - c6 0 1", "e5c6", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ": " + c.fen);
        Game g = game_of(c.fen);
        MoveList moves;
        g.get_moves(moves, false);
        bool found = false;
        for (const Move m : moves)
            if (m.kind() == MoveKind::EnPassant) {
                found = true;
                EXPECT_EQ(m.uci_notation(), c.move);
            }
        EXPECT_EQ(found, c.en_passant);
    }
    // With the target occupied the pawn still takes the piece there normally.
    EXPECT_TRUE(contains(legal_texts("4k3/8/3n4/3pP3/8/8/8/4K3 w - d6 0 1"), "e5d6"));
}

// ---------------------------------------------------------------------------
// Legality filter

TEST(LegalMoves, PinnedBishopHasNoMove) {
    const char* fen = "4r2k/8/8/8/8/8/4B3/4K3 w - - 0 1";
    EXPECT_EQ(from_square(pseudo_texts(fen), "e2").size(), 9u);
    EXPECT_EQ(from_square(legal_texts(fen), "e2"), (Texts{}));
    // A piece pinned along a diagonal may move along it.
    EXPECT_EQ(from_square(legal_texts("7k/8/8/8/7b/8/5B2/4K3 w - - 0 1"), "f2"), (Texts{"f2g3", "f2h4"}));
}

TEST(LegalMoves, EnPassantThatExposesTheKingAlongTheRow) {
    const char* fen = "8/8/8/K2pP2r/8/8/8/7k w - d6 0 1";
    EXPECT_TRUE(contains(pseudo_texts(fen), "e5d6"));
    EXPECT_FALSE(contains(legal_texts(fen), "e5d6"));
    EXPECT_TRUE(contains(legal_texts(fen), "e5e6"));
    // The same with the pawns the other way round.
    const char* other = "8/8/8/K2Pp2r/8/8/8/7k w - e6 0 1";
    EXPECT_TRUE(contains(pseudo_texts(other), "d5e6"));
    EXPECT_FALSE(contains(legal_texts(other), "d5e6"));
    // A diagonal pin of the capturing pawn.
    EXPECT_TRUE(contains(pseudo_texts("7b/8/8/3pP3/8/8/8/K6k w - d6 0 1"), "e5d6"));
    EXPECT_FALSE(contains(legal_texts("7b/8/8/3pP3/8/8/8/K6k w - d6 0 1"), "e5d6"));
    // En passant that removes the checking pawn is legal.
    EXPECT_TRUE(contains(legal_texts("8/8/8/2k5/3Pp3/8/8/4K3 b - d3 0 1"), "e4d3"));
}

TEST(LegalMoves, InCheckOnlyMovesThatEndIt) {
    EXPECT_EQ(legal_texts("4r2k/8/8/8/8/8/8/4K3 w - - 0 1"), (Texts{"e1f1", "e1d1", "e1f2", "e1d2"}));
    // Blocking and capturing the checker.
    EXPECT_EQ(legal_texts("4r2k/8/8/8/8/8/3N3B/4K3 w - - 0 1"), (Texts{"e1f1", "e1d1", "e1f2", "d2e4", "h2e5"}));
    // Double check: only king moves.
    EXPECT_EQ(legal_texts("4r2k/8/8/8/8/3n4/8/R3K3 w - - 0 1"), (Texts{"e1f1", "e1d1", "e1d2"}));
}

TEST(LegalMoves, KingCapturedOrMissingGivesNoMoves) {
    Game g;
    g.set_position(pos("e1"), std::nullopt);
    MoveList moves;
    g.get_moves(moves, true);
    EXPECT_EQ(moves.size(), 0u);
    g.get_moves(moves, false);
    EXPECT_EQ(moves.size(), 0u);
    // The other side still moves.
    Game b = game_of("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1");
    b.set_position(pos("e1"), std::nullopt);
    b.get_moves(moves, true);
    EXPECT_EQ(moves.size(), 20u);
}

TEST(LegalMoves, ShortcutAgreesWithTestingEveryMove) {
    // The filter skips the make/test/unmake for normal moves of pieces on no
    // line through the king. Compare with testing every pseudo-legal move, over
    // positions of random games.
    long positions = 0;
    for (const std::string& fen : walk_starts()) {
        const auto walk =
            random_walk(game_of(fen), {.seed = 7, .games = 6, .plies = 120}, [&](Game& g, const MoveList& legal) {
                EXPECT_EQ(std::vector<Move>(legal.begin(), legal.end()),
                          reference_legal_moves(g, LineShortcut::TestEveryMove))
                    << g.fen();
                ++positions;
                return !::testing::Test::HasFailure();
            });
        EXPECT_EQ(walk.inconsistent, "") << fen;
    }
    EXPECT_GT(positions, 1000);
}

TEST(LegalMoves, FullestPositionKeepsEveryMove) {
    // Nine queens and all other pieces: 218 legal moves, the most known; the
    // list must hold them all.
    Game g = game_of("R6R/3Q4/1Q4Q1/4Q3/2Q4Q/Q4Q2/pp1Q4/kBNN1KB1 w - - 0 1");
    MoveList moves;
    g.get_moves(moves, true);
    EXPECT_EQ(moves.size(), 218u);
    g.get_moves(moves, false);
    EXPECT_GE(moves.size(), 218u);
    EXPECT_EQ(perft(g, 2), 99u);
    EXPECT_EQ(perft(g, 3), 19073u);
}

// ---------------------------------------------------------------------------
// Attack test

TEST(AttackTest, PiecesAttackingASquare) {
    struct Case {
        const char* fen;
        const char* square;
        Player player;
        bool attacked;
    };
    const Case cases[] = {
        // Pawns attack forwards only.
        {"7k/8/8/3p4/8/8/8/K7 w - - 0 1", "e4", Player::White, true},
        {"7k/8/8/5p2/8/8/8/K7 w - - 0 1", "e4", Player::White, true},
        {"7k/8/8/8/8/3p4/8/K7 w - - 0 1", "e4", Player::White, false},
        {"7k/8/8/8/8/5p2/8/K7 w - - 0 1", "e4", Player::White, false},
        {"7k/8/8/4p3/8/8/8/K7 w - - 0 1", "e4", Player::White, false},
        {"7k/8/8/3p4/4N3/8/8/K7 w - - 0 1", "e4", Player::White, true},  // the content does not matter
        {"7k/8/8/8/8/3P4/8/K7 w - - 0 1", "e4", Player::Black, true},
        {"7k/8/8/3P4/8/8/8/K7 w - - 0 1", "e4", Player::Black, false},
        {"7k/8/8/3P4/8/8/8/K7 w - - 0 1", "e4", Player::White, false},  // own pawn
        // Rays stop at the first piece, whoever owns it.
        {"4r2k/8/8/8/8/8/8/K7 w - - 0 1", "e4", Player::White, true},
        {"4r2k/8/8/4P3/8/8/8/K7 w - - 0 1", "e4", Player::White, false},
        {"4r2k/8/8/4p3/8/8/8/K7 w - - 0 1", "e4", Player::White, false},
        {"7k/8/8/8/r7/8/8/K7 w - - 0 1", "e4", Player::White, true},
        {"7k/8/8/8/r1P5/8/8/K7 w - - 0 1", "e4", Player::White, false},
        {"7k/8/8/8/8/8/8/K3q3 w - - 0 1", "e4", Player::White, true},
        {"7k/8/8/8/8/8/8/K3b3 w - - 0 1", "e4", Player::White, false},  // a bishop does not move straight
        {"b6k/8/8/8/8/8/8/K7 w - - 0 1", "e4", Player::White, true},
        {"b6k/1p6/8/8/8/8/8/K7 w - - 0 1", "e4", Player::White, false},
        {"r6k/8/8/8/8/8/8/K7 w - - 0 1", "e4", Player::White, false},  // a rook does not move diagonally
        {"7k/8/8/8/8/8/8/K5q1 w - - 0 1", "e4", Player::White, false},
        {"7k/8/8/8/8/8/6q1/K7 w - - 0 1", "e4", Player::White, true},
        // Kings and knights.
        {"8/8/8/3k4/8/8/8/K7 w - - 0 1", "e4", Player::White, true},
        {"7k/8/5n2/8/8/8/8/K7 w - - 0 1", "e4", Player::White, true},
        {"7k/8/4n3/8/8/8/8/K7 w - - 0 1", "e4", Player::White, false},
        {"7k/8/8/8/8/8/3n4/K7 w - - 0 1", "e4", Player::White, true},
        {"7k/8/8/8/8/8/3N4/K7 w - - 0 1", "e4", Player::White, false},
        // Attackers on the board edge do not wrap around.
        {"7k/8/8/8/8/7p/8/K7 w - - 0 1", "a3", Player::White, false},
        {"7k/8/8/p7/8/8/8/K7 w - - 0 1", "h3", Player::White, false},
        {"7k/8/8/1n6/8/8/8/K7 w - - 0 1", "h3", Player::White, false},
        {"7k/8/8/8/r7/8/8/K7 w - - 0 1", "h3", Player::White, false},
    };
    for (const Case& c : cases) {
        const Game g = game_of(c.fen);
        EXPECT_EQ(g.is_targeted(pos(c.square), c.player), c.attacked)
            << c.fen << " " << c.square << (c.player == Player::White ? " White" : " Black");
    }
}

TEST(AttackTest, CheckDetection) {
    EXPECT_TRUE(game_of("4k3/8/8/8/8/8/8/4K2r w - - 0 1").in_check());
    EXPECT_FALSE(game_of("4k3/8/8/8/8/8/8/4K2r b - - 0 1").in_check());
    EXPECT_TRUE(game_of("rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3").in_check());
}
