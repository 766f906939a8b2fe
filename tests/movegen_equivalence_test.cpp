// The fast paths of move generation must agree exactly with the full
// generator: the tactical list is the tactical subsequence of the pseudo-legal
// list in the same order, "has a move" matches the list being non-empty, and
// the legal list (found without playing the moves) is the one a literal
// make / test / unmake filter gives, leaving the game exactly as that filter
// leaves it. Checked over positions reached by seeded random play from
// varied starts.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chess/game.hpp"
#include "support/game_internals.hpp"
#include "support/reference_rules.hpp"

using namespace korvane;
using namespace korvane::testing;
using I = korvane::GameInternals;

namespace {

void check_position(const Game& g) {
    Game probe = g;
    MoveList all, tactical;
    probe.get_moves(all, false);
    probe.get_tactical_moves(tactical);
    std::vector<Move> expected;
    for (const Move m : all)
        if (m.is_tactical_move()) expected.push_back(m);
    ASSERT_EQ(std::vector<Move>(tactical.begin(), tactical.end()), expected) << g.fen();
    ASSERT_EQ(probe.has_pseudo_legal_move(), !all.empty()) << g.fen();
    if (!g.king_exists(g.player())) {
        ASSERT_TRUE(all.empty()) << g.fen();
    }
    // The score a move would leave, computed without making it, and whether
    // making and unmaking it leaves a lasting change (a king rescored in the
    // endgame phase), both used by the quiescence search to skip moves.
    for (const Move m : all) {
        Game trial = g;
        trial.push(m);
        ASSERT_EQ(trial.score(), g.score_after(m)) << g.fen() << " after " << m.uci_notation();
        trial.pop(m);
        const bool changed = trial.score() != g.score() || I::past_scores(trial) != I::past_scores(g);
        if (changed) {
            ASSERT_TRUE(g.unmake_rescores(m)) << g.fen() << " " << m.uci_notation();
        }
    }
}

// The legal list and the game it leaves behind (in the endgame phase a
// king put back is rescored) against the make / test / unmake filter.
void check_legal_filter(const Game& g) {
    Game fast = g, literal = g;
    MoveList legal;
    fast.get_moves(legal, true);
    ASSERT_EQ(std::vector<Move>(legal.begin(), legal.end()), reference_legal_moves(literal)) << g.fen();
    ASSERT_EQ(fast.score(), literal.score()) << g.fen();
    ASSERT_EQ(I::past_scores(fast), I::past_scores(literal)) << g.fen();
    ASSERT_EQ(fast.get_hash(), literal.get_hash()) << g.fen();
    ASSERT_EQ(I::board(fast), I::board(literal)) << g.fen();
    ASSERT_EQ(I::bitboards(fast), I::bitboards(literal)) << g.fen();
}

}  // namespace

TEST(MovegenEquivalence, LegalListMatchesMakeTestUnmake) {
    // Games recorded with push_history, so that the phase switches to the
    // endgame as material goes; legal play, and pseudo-legal play that
    // leaves kings in check and captures them.
    const std::vector<std::string> starts = walk_starts({
        "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1",
        "4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1",
        "4r2k/8/8/8/7b/8/4B3/4K3 w - - 0 1",
    });
    long endgame_positions = 0;
    for (const std::string& fen : starts) {
        for (const WalkMoves moves : {WalkMoves::Legal, WalkMoves::PseudoLegal}) {
            const WalkPlan plan{.seed = 4242, .games = 12, .plies = 160, .moves = moves, .record = true};
            const auto walk = random_walk(Game::new_(fen).value(), plan, [&](Game& g, const MoveList&) {
                check_legal_filter(g);
                endgame_positions += I::phase(g) == GamePhase::Endgame;
                return !::testing::Test::HasFatalFailure();
            });
            EXPECT_EQ(walk.inconsistent, "") << fen;
        }
    }
    EXPECT_GT(endgame_positions, 1000);
}

TEST(MovegenEquivalence, TacticalListAndAnyMoveMatchFullGenerator) {
    const std::vector<std::string> starts = walk_starts({
        "3k4/1P4P1/8/8/8/8/1p4p1/3K4 w - - 0 1",
        "4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1",
    });
    for (const std::string& fen : starts) {
        const auto walk = random_walk(Game::new_(fen).value(), {.seed = 12345, .games = 20, .plies = 120},
                                      [](Game& g, const MoveList&) {
                                          check_position(g);
                                          return !::testing::Test::HasFatalFailure();
                                      });
        EXPECT_EQ(walk.inconsistent, "") << fen;
    }
}

TEST(MovegenEquivalence, PseudoLegalPlayIncludingKingCaptures) {
    // Pseudo-legal play (as the search's last plies do) reaches positions
    // with a king missing; both lists must then be empty.
    const WalkPlan plan{.seed = 777, .games = 200, .plies = 200, .moves = WalkMoves::PseudoLegal};
    const auto walk = random_walk(Game(), plan, [](Game& g, const MoveList&) {
        check_position(g);
        return !::testing::Test::HasFatalFailure();
    });
    EXPECT_EQ(walk.inconsistent, "");
}
