// The front-end mode's mates: the table keeps a proven mate relative to the
// node that stores it, so that every reported mate distance is the true one
// (recorded in tests/data/mate_distances.txt), and the deepening ends on a
// mate only once the mate is proven shortest, never under "go infinite".

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "chess/game.hpp"
#include "search/search.hpp"
#include "support/chess_helpers.hpp"
#include "support/data_file.hpp"
#include "uci/protocol.hpp"

using namespace korvane;
using korvane::testing::game_of;

namespace {

// A mate score's distance in moves, as the front-end mode prints it ("mate
// N"); 0 for a score that is no proven mate.
int mate_moves(std::int16_t score) {
    if (!is_proven_mate(score)) return 0;
    const int moves = (mate_plies(score) + 1) / 2;
    return score > 0 ? moves : -moves;
}

struct DeepeningRun {
    std::vector<IterationReport> reports;
    std::optional<Move> move;
};

DeepeningRun front_end_run(const Game& game, TranspositionTable& table, std::uint8_t max_depth, bool infinite = false) {
    const std::atomic<bool> running{true};
    FrontEndSearch front_end;
    front_end.enabled = true;
    front_end.infinite = infinite;
    DeepeningRun run;
    run.move = get_best_move_until_stop(
        game, table, running, max_depth, [&](const IterationReport& r) { run.reports.push_back(r); }, front_end);
    return run;
}

struct MateCase {
    std::string fen;
    int moves;  // positive: the side to move mates
};

std::vector<MateCase> read_mate_cases() {
    std::vector<MateCase> cases;
    std::ifstream in = korvane::testing::open_data_file("mate_distances.txt");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        const std::size_t bar = line.find(" | mate ");
        EXPECT_NE(bar, std::string::npos) << line;
        if (bar == std::string::npos) continue;
        cases.push_back({line.substr(0, bar), std::stoi(line.substr(bar + 8))});
    }
    return cases;
}

}  // namespace

TEST(MateScores, KeptInTheTableRelativeToTheirNode) {
    // Stored `ply` plies below the root, a proven mate counts its plies from
    // there; read back, from the reading root. Other scores pass unchanged,
    // and a bound that would leave the band of proven mates stays at its edge.
    struct Case {
        int score;
        int ply;
        int stored;
    };
    const std::vector<Case> cases = {
        {32667, 0, 32667},    // mate in 1 ply, at the root
        {32663, 4, 32667},    // mate at ply 5 seen at ply 4: one ply from there
        {-32662, 4, -32666},  // mated at ply 6 seen at ply 4: two plies from there
        {31768, 10, 31778},   {-31768, 10, -31778}, {32660, 20, 32667},  // a bound beyond the band: held at its edge
        {-32660, 20, -32667}, {31767, 7, 31767},  // an unproven king capture, and ordinary scores
        {-30760, 7, -30760},  {29760, 3, 29760},    {0, 9, 0},
        {35, 9, 35},          {32767, 5, 32767},  // the root's window
        {-32767, 5, -32767},  {-32768, 5, -32768},
    };
    for (const Case& c : cases) {
        const auto score = static_cast<std::int16_t>(c.score);
        const auto ply = static_cast<std::uint8_t>(c.ply);
        EXPECT_EQ(to_table(score, ply), c.stored) << c.score << " at ply " << c.ply;
        // What a node stores it reads back the same at its own ply, unless
        // it was held at the edge.
        if (c.stored != PLY_SCORE_LIMIT && c.stored != -PLY_SCORE_LIMIT) {
            EXPECT_EQ(from_table(to_table(score, ply), ply), c.score) << c.score;
        }
    }
    // A mate in 3 plies from a node, read 2 and 6 plies below the root.
    EXPECT_EQ(from_table(32665, 2), 32663);
    EXPECT_EQ(from_table(32665, 6), 32659);
    EXPECT_EQ(from_table(-32665, 6), -32659);
    // Read far below the root, a mate stays a proven mate.
    EXPECT_EQ(from_table(31770, 200), 31768);
    EXPECT_EQ(from_table(-31770, 200), -31768);
}

TEST(MateScores, TheFixturesDistances) {
    // Each recorded mate is reported at its distance, no iteration claims a
    // shorter one, and the run ends on its own at the mate's plies + 2.
    const std::vector<MateCase> cases = read_mate_cases();
    ASSERT_GE(cases.size(), 12u);
    for (const MateCase& c : cases) {
        SCOPED_TRACE(c.fen);
        const int plies = c.moves > 0 ? 2 * c.moves - 1 : -2 * c.moves;
        TranspositionTable table(100'000);
        const DeepeningRun run = front_end_run(game_of(c.fen), table, static_cast<std::uint8_t>(plies + 6));
        ASSERT_FALSE(run.reports.empty());
        for (const IterationReport& r : run.reports) {
            const int moves = mate_moves(r.score);
            if (moves != 0) {
                EXPECT_GE(std::abs(moves), std::abs(c.moves)) << "depth " << int(r.depth);
            }
        }
        EXPECT_EQ(mate_moves(run.reports.back().score), c.moves);
        EXPECT_EQ(run.reports.back().depth, plies + 2);
        ASSERT_FALSE(run.reports.back().pv.empty());
        EXPECT_EQ(run.move, run.reports.back().pv[0]);
    }
}

TEST(MateScores, ALaterSearchReadsTheTablesMatesAtTheirTrueDistance) {
    // Along the line of a mate in 5, the next searches on the same table
    // answer from its entries (the same depth again) and report the mate
    // one move nearer after each pair of moves, as the table now tells it
    // from their own roots. Counted from the first search's root, as the
    // default mode keeps them, they would all read as mate in 5.
    Game game = game_of("6k1/8/8/8/2K5/8/4Q3/8 w - - 0 1");
    TranspositionTable table(100'000);
    DeepeningRun run = front_end_run(game, table, 11);
    ASSERT_EQ(mate_moves(run.reports.back().score), 5);
    for (int moves = 5; moves >= 1; --moves) {
        SCOPED_TRACE(game.fen());
        run = front_end_run(game, table, 1);
        ASSERT_FALSE(run.reports.empty());
        EXPECT_EQ(mate_moves(run.reports.front().score), moves);
        ASSERT_TRUE(run.move.has_value());
        game.push(*run.move);
        run = front_end_run(game, table, 1);
        ASSERT_FALSE(run.reports.empty());
        if (moves == 1) {
            EXPECT_EQ(run.reports.front().root, RootKind::Checkmate);
            break;
        }
        EXPECT_EQ(mate_moves(run.reports.front().score), -(moves - 1));
        ASSERT_TRUE(run.move.has_value());
        game.push(*run.move);
    }
    EXPECT_TRUE(game.in_check());
    MoveList moves;
    game.get_moves(moves, true);
    EXPECT_TRUE(moves.empty()) << game.fen();
}

TEST(MateScores, InfiniteRunsDeepenPastAMate) {
    // Under "go infinite" a mate does not end the run: it deepens to its
    // limit (here a depth limit; in play, "stop").
    TranspositionTable table(100'000);
    const DeepeningRun run = front_end_run(game_of("k7/8/2K5/8/8/8/8/7R w - - 0 1"), table, 9, true);
    ASSERT_EQ(run.reports.size(), 9u);
    EXPECT_EQ(mate_moves(run.reports.back().score), 2);
    // The default mode ends on the first proven mate, here where the
    // front-end mode would without "go infinite".
    TranspositionTable fresh(100'000);
    const std::atomic<bool> running{true};
    int iterations = 0;
    (void)get_best_move_until_stop(game_of("k7/8/2K5/8/8/8/8/7R w - - 0 1"), fresh, running, 9,
                                   [&](const IterationReport&) { ++iterations; });
    EXPECT_EQ(iterations, 5);
}

TEST(MateScores, KingAndQueenAgainstKing) {
    // From d5 against Qc1 and Ke1 the shortest mate is 8 moves (1.Qc7, a
    // retrograde count of every position of this material and stockfish's
    // MultiPV search agree; its single line at depth 40 shows a mate in 9,
    // and the table's root-relative mates once showed a false mate in 7).
    // No iteration claims a shorter mate, and the mate in 8 is found.
    TranspositionTable table;
    const DeepeningRun run = front_end_run(game_of("8/8/8/3k4/8/8/8/2Q1K3 w - - 0 1"), table, 17);
    ASSERT_FALSE(run.reports.empty());
    for (const IterationReport& r : run.reports) {
        const int moves = mate_moves(r.score);
        EXPECT_TRUE(moves == 0 || moves >= 8) << "depth " << int(r.depth) << ": mate " << moves;
    }
    EXPECT_EQ(run.reports.back().depth, 17);
    EXPECT_EQ(mate_moves(run.reports.back().score), 8);
}
