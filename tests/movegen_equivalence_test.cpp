// The fast paths of move generation must agree exactly with the full
// generator: the tactical list is the tactical subsequence of the pseudo-legal
// list in the same order, "has a move" matches the list being non-empty, and
// the legal list (found without playing the moves) is the one a literal
// make / test / unmake filter gives, leaving the game exactly as that filter
// leaves it. Checked over positions reached by seeded random play from
// varied starts.

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "chess/game.hpp"

using namespace korvane;

namespace {

void check_position(Game& g) {
    MoveList all, tactical;
    g.get_moves(all, false);
    g.get_tactical_moves(tactical);
    std::vector<Move> expected;
    for (const Move m : all)
        if (m.is_tactical_move()) expected.push_back(m);
    ASSERT_EQ(std::vector<Move>(tactical.begin(), tactical.end()), expected) << g.fen();
    ASSERT_EQ(g.has_pseudo_legal_move(), !all.empty()) << g.fen();
    // The score a move would leave, computed without making it, and whether
    // making and unmaking it leaves a lasting change (a king rescored in the
    // endgame phase), both used by the quiescence search to skip moves.
    for (const Move m : all) {
        const std::int16_t predicted = g.score_after(m);
        const std::int16_t score_before = g.score;
        const auto past_before = g.past_scores;
        g.push(m);
        ASSERT_EQ(g.score, predicted) << g.fen() << " after " << m.uci_notation();
        g.pop(m);
        const bool changed = g.score != score_before || g.past_scores != past_before;
        if (changed) {
            ASSERT_TRUE(g.unmake_rescores(m)) << g.fen() << " " << m.uci_notation();
        }
        g.score = score_before;  // undo the rescoring so the walk stays comparable
        g.past_scores = past_before;
    }
}

// The legality filter played out literally: normal moves of a piece on no
// row, column or diagonal through the king stay while the king is not in
// check; every other move is made, the king's square (read after the move)
// tested, and the move taken back.
std::vector<Move> literal_legal_moves(Game& g) {
    MoveList pseudo;
    g.get_moves(pseudo, false);
    std::vector<Move> legal;
    if (pseudo.empty()) return legal;
    const Player us = g.player();
    const Position king = g.get_king_position(us);
    const bool in_check = g.is_targeted(king, us);
    for (const Move m : pseudo) {
        const int dr = m.start_position().row - king.row, dc = m.start_position().col - king.col;
        if (m.kind() == MoveKind::Normal && !in_check && dr != 0 && dc != 0 && dr != dc && dr != -dc) {
            legal.push_back(m);
            continue;
        }
        g.push(m);
        const bool exposed = g.is_targeted(g.get_king_position(us), us);
        g.pop(m);
        if (!exposed) legal.push_back(m);
    }
    return legal;
}

// The legal list and the game it leaves behind (in the endgame phase a
// king put back is rescored) against the literal filter.
void check_legal_filter(const Game& g) {
    Game fast = g, literal = g;
    MoveList legal;
    fast.get_moves(legal, true);
    ASSERT_EQ(std::vector<Move>(legal.begin(), legal.end()), literal_legal_moves(literal)) << g.fen();
    ASSERT_EQ(fast.score, literal.score) << g.fen();
    ASSERT_EQ(fast.past_scores, literal.past_scores) << g.fen();
    ASSERT_EQ(fast.hash, literal.hash) << g.fen();
    ASSERT_EQ(fast.board, literal.board) << g.fen();
    ASSERT_EQ(fast.piece_bb, literal.piece_bb) << g.fen();
}

}  // namespace

TEST(MovegenEquivalence, LegalListMatchesMakeTestUnmake) {
    // Games recorded with push_history, so that the phase switches to the
    // endgame as material goes; legal play, and pseudo-legal play that
    // leaves kings in check and captures them.
    const char* starts[] = {
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
        "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
        "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1",
        "4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1",
        "4r2k/8/8/8/7b/8/4B3/4K3 w - - 0 1",
    };
    std::mt19937 rng(4242);
    int endgame_positions = 0;
    for (const char* fen : starts) {
        for (int game = 0; game < 24; ++game) {
            const bool legal_play = game % 2 == 0;
            Game g = Game::new_(fen).value();
            for (int ply = 0; ply < 160; ++ply) {
                check_legal_filter(g);
                endgame_positions += g.phase == GamePhase::Endgame;
                MoveList moves;
                g.get_moves(moves, legal_play);
                if (moves.empty() || g.free_states() < 2) break;
                g.push_history(moves[rng() % moves.size()]);
            }
        }
    }
    EXPECT_GT(endgame_positions, 1000);
}

TEST(MovegenEquivalence, TacticalListAndAnyMoveMatchFullGenerator) {
    const char* starts[] = {
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
        "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
        "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
        "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
        "3k4/1P4P1/8/8/8/8/1p4p1/3K4 w - - 0 1",
        "4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1",
    };
    std::mt19937 rng(12345);
    for (const char* fen : starts) {
        for (int game = 0; game < 20; ++game) {
            Game g = Game::new_(fen).value();
            for (int ply = 0; ply < 120; ++ply) {
                check_position(g);
                MoveList legal;
                g.get_moves(legal, true);
                if (legal.empty() || g.free_states() < 2) break;
                g.push(legal[rng() % legal.size()]);
            }
        }
    }
}

TEST(MovegenEquivalence, PseudoLegalPlayIncludingKingCaptures) {
    // Pseudo-legal play (as the search's last plies do) reaches positions
    // with a king missing; both lists must then be empty.
    std::mt19937 rng(777);
    for (int game = 0; game < 200; ++game) {
        Game g;
        for (int ply = 0; ply < 200; ++ply) {
            check_position(g);
            MoveList pseudo;
            g.get_moves(pseudo, false);
            if (pseudo.empty() || g.free_states() < 2) break;
            g.push(pseudo[rng() % pseudo.size()]);
        }
    }
}
