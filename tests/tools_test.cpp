// The benchmark and self-play modes end to end: the two-line benchmark
// report, the edge parameters that must not loop or search at depth 0, and
// the self-play transcript with its three ways of ending.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "chess/game.hpp"
#include "support/process.hpp"

using namespace korvane;
namespace kt = korvane::testing;

namespace {

// The first four FEN fields: the position without the move counters.
std::string position_of(const std::string& fen) {
    std::istringstream in(fen);
    std::string field, out;
    for (int i = 0; i < 4 && in >> field; ++i) out += (i ? " " : "") + field;
    return out;
}

bool is_info(const std::string& line) { return line.rfind("info ", 0) == 0; }

// "Geometric Mean: <digits>.<two digits> ms"
bool is_mean_line(const std::string& line) {
    const std::string head = "Geometric Mean: ", tail = " ms";
    if (line.size() < head.size() + 4 + tail.size() || line.rfind(head, 0) != 0 ||
        line.compare(line.size() - tail.size(), tail.size(), tail) != 0)
        return false;
    const std::string number = line.substr(head.size(), line.size() - head.size() - tail.size());
    const std::size_t dot = number.find('.');
    if (dot == std::string::npos || dot == 0 || number.size() - dot != 3) return false;
    for (std::size_t i = 0; i < number.size(); ++i)
        if (i != dot && (number[i] < '0' || number[i] > '9')) return false;
    return true;
}

}  // namespace

TEST(Benchmark, MeanLineShape) {
    EXPECT_TRUE(is_mean_line("Geometric Mean: 0.04 ms"));
    EXPECT_TRUE(is_mean_line("Geometric Mean: 164.52 ms"));
    for (const char* bad :
         {"Geometric Mean: 0.4 ms", "Geometric Mean: .04 ms", "Geometric Mean: 0.045 ms", "Geometric Mean: 0,04 ms",
          "Geometric Mean: 0.04ms", "Geometric mean: 0.04 ms", "Geometric Mean: -0.04 ms", "Geometric Mean: 0.04 ms "})
        EXPECT_FALSE(is_mean_line(bad)) << bad;
}

TEST(Benchmark, PrintsExactlyTheTwoReportLines) {
    struct Case {
        std::vector<std::string> args;
        const char* header;
    };
    const Case cases[] = {
        {{"bench", "1", "41"}, "Depth: 1, Steps: 41"},     {{"bench", "2", "82"}, "Depth: 2, Steps: 82"},
        {{"bench", "1", "255"}, "Depth: 1, Steps: 255"},  // one sample: the start position
        {{"bench", "0", "41"}, "Depth: 0, Steps: 41"},    // no root search at depth 0
        {{"bench", "1", "0"}, "Depth: 1, Steps: 0"},      // steps 0 must not repeat forever
        {{"bench", "0", "0"}, "Depth: 0, Steps: 0"},       {{"iterbench", "2", "41"}, "Depth: 2, Steps: 41"},
        {{"iterbench", "3", "82"}, "Depth: 3, Steps: 82"}, {{"iterbench", "0"}, "Depth: 0, Steps: 5"},
        {{"iterbench", "1", "0"}, "Depth: 1, Steps: 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        const kt::ProcessResult r = kt::run_process(kt::engine_path(), c.args, "");
        ASSERT_FALSE(r.timed_out);
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.err, "");
        const std::vector<std::string> lines = kt::lines_of(r.out);
        ASSERT_EQ(lines.size(), 2u) << r.out;
        EXPECT_EQ(lines[0], c.header);
        EXPECT_TRUE(is_mean_line(lines[1])) << lines[1];
        EXPECT_EQ(r.out.back(), '\n');
    }
}

TEST(Benchmark, IterativeDepthZeroMeasuresNothing) {
    // Every sample only zeroes the history counters: the mean of such
    // near-zero times is far below a millisecond (a geometric mean is not
    // pulled up by one slow sample the way an average is).
    const kt::ProcessResult r = kt::run_process(kt::engine_path(), {"iterbench", "0", "1"}, "");
    ASSERT_FALSE(r.timed_out);
    const std::vector<std::string> lines = kt::lines_of(r.out);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Depth: 0, Steps: 1");
    ASSERT_EQ(lines[1].rfind("Geometric Mean: ", 0), 0u);
    EXPECT_LT(std::stod(lines[1].substr(16)), 1.0) << lines[1];
}

namespace {

struct Turn {
    std::string pgn;
    std::string fen;
    std::vector<std::string> after;  // the lines after the display block
};

// Splits a self-play transcript into turns: the PGN line, the display block
// (which holds the "Fen: " line) and whatever the search printed.
std::vector<Turn> turns_of(const std::vector<std::string>& lines, const std::vector<std::string>& display) {
    std::vector<Turn> turns;
    std::size_t i = 0;
    while (i < lines.size()) {
        if (!turns.empty() && (is_info(lines[i]) || lines[i].rfind("Game stopped", 0) == 0)) {
            turns.back().after.push_back(lines[i++]);
            continue;
        }
        Turn t;
        t.pgn = lines[i++];
        // The display has a fixed number of lines.
        if (i + display.size() > lines.size()) {
            ADD_FAILURE() << "truncated display at line " << i;
            break;
        }
        for (std::size_t k = 0; k < display.size(); ++k, ++i) {
            if (lines[i].rfind("Fen: ", 0) == 0) t.fen = lines[i].substr(5);
        }
        turns.push_back(t);
    }
    return turns;
}

void check_self_play(const std::string& millis) {
    SCOPED_TRACE("auto " + millis);
    const kt::ProcessResult r = kt::run_process(kt::engine_path(), {"auto", millis}, "", std::chrono::seconds(120));
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    const std::string display = Game().display();
    // It begins with the empty game record and the start position.
    ASSERT_EQ(r.out.rfind("\n" + display + "\n", 0), 0u) << r.out.substr(0, 400);

    const std::vector<std::string> display_lines = kt::lines_of(display + "\n");
    const std::vector<Turn> turns = turns_of(kt::lines_of(r.out), display_lines);
    ASSERT_FALSE(turns.empty());
    EXPECT_EQ(turns[0].pgn, "");
    for (std::size_t t = 0; t < turns.size(); ++t) {
        SCOPED_TRACE("turn " + std::to_string(t));
        const Turn& turn = turns[t];
        ASSERT_FALSE(turn.fen.empty());
        if (t + 1 < turns.size()) {
            // A move was played: at least one iteration completed and its
            // four lines were printed, and the next position follows from
            // this one by a legal move.
            ASSERT_GE(turn.after.size(), 4u);
            ASSERT_EQ(turn.after.size() % 4, 0u);
            for (std::size_t k = 0; k < turn.after.size(); ++k) ASSERT_TRUE(is_info(turn.after[k])) << turn.after[k];
            Result<Game> g = Game::new_(turn.fen);
            ASSERT_TRUE(g.ok()) << turn.fen;
            MoveList moves;
            g.value().get_moves(moves, true);
            bool reached = false;
            for (const Move m : moves) {
                Game next = g.value();
                next.push_history(m);
                if (position_of(next.fen()) == position_of(turns[t + 1].fen)) reached = true;
            }
            EXPECT_TRUE(reached) << turn.fen << " -> " << turns[t + 1].fen;
        }
    }
    // The last turn ends in one of three ways.
    const Turn& last = turns.back();
    const std::size_t plies = turns.size() - 1;
    if (last.after.empty()) {
        // The timer cleared the flag before the first iteration completed.
        SUCCEED();
    } else if (last.after.back().rfind("Game stopped", 0) == 0) {
        ASSERT_EQ(last.after.size(), 1u);
        EXPECT_EQ(last.after.back(), "Game stopped after " + std::to_string(plies) + " moves: the game record is full");
        EXPECT_GT(plies, 300u);
    } else {
        // Checkmate or stalemate: the search of the final position reports
        // no move (score -32767, empty pv line), and the position indeed has
        // no legal move.
        ASSERT_EQ(last.after.size(), 4u);
        EXPECT_EQ(last.after[1], "info score cp -32767");
        EXPECT_EQ(last.after[3], "info pv ");
        Result<Game> g = Game::new_(last.fen);
        ASSERT_TRUE(g.ok());
        MoveList moves;
        g.value().get_moves(moves, true);
        EXPECT_TRUE(moves.empty()) << last.fen;
    }
}

}  // namespace

TEST(SelfPlay, ShortTimePerMovePlaysAWholeGame) { check_self_play("5"); }

TEST(SelfPlay, ZeroTimeEndsCleanly) {
    // With no time at all the flag is cleared at once, but a search can
    // still complete an iteration or more before it notices: the game ends
    // after the start position or a few moves later, always cleanly.
    check_self_play("0");
}
