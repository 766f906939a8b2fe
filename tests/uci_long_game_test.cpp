// Games longer than the game record holds. The command loop that plays them
// on (LongGames::PlayOn) drops the states of recorded moves whenever the
// record fills up; what it prints for such a game must be exactly what the
// engine built with a record large enough for the whole game prints, the
// searches ("go depth 7") included: their scores and table entries depend
// on the game's incremental score and hash, which a game set up afresh
// from its FEN would not reproduce. The game is a 600-ply fixture
// (tests/data/long_game.txt).

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "chess/game.hpp"
#include "support/process.hpp"

using korvane::testing::lines_of;
using korvane::testing::ProcessResult;
using korvane::testing::run_process;

namespace {

using Lines = std::vector<std::string>;

Lines long_game_moves() {
    std::ifstream in(KORVANE_LONG_GAME);
    Lines moves;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        for (std::string word; words >> word;) moves.push_back(word);
    }
    return moves;
}

std::string position_after(const Lines& moves, std::size_t plies) {
    std::string command = "position startpos moves";
    for (std::size_t i = 0; i < plies; ++i) command += " " + moves[i];
    return command;
}

// The plies after which the game is shown and searched: the last that fits
// a record of 512 states, the first ones that do not (where the game's
// states are dropped, in the endgame phase), positions where the root
// leaves out a repeating move, around the 512th state, and the end.
constexpr std::size_t CHECKPOINTS[] = {398, 399, 400, 450, 466, 468, 511, 512, 513, 567, 600};

// The engine's output for the script, with the ply of each checkpoint in
// front of its block, so that a difference names where it is.
Lines run_checkpoints(const std::string& engine, const Lines& moves) {
    std::string input;
    for (const std::size_t plies : CHECKPOINTS) input += position_after(moves, plies) + "\nd\ngo depth 7\nwait\n";
    const ProcessResult r = run_process(engine, {}, input + "quit\n", std::chrono::seconds(300));
    EXPECT_FALSE(r.timed_out) << engine;
    EXPECT_EQ(r.exit_code, 0) << engine << ": " << r.err;
    EXPECT_EQ(r.err, "") << engine;
    Lines out;
    std::size_t next = 0;
    bool block_open = false;
    for (const std::string& line : lines_of(r.out)) {
        if (!block_open && next < std::size(CHECKPOINTS)) {
            out.push_back("after ply " + std::to_string(CHECKPOINTS[next++]));
            block_open = true;
        }
        out.push_back(line);
        if (line.rfind("bestmove ", 0) == 0) block_open = false;
    }
    return out;
}

}  // namespace

TEST(UciLongGame, PlayedOnAsARecordLargeEnoughPrintsIt) {
    const Lines moves = long_game_moves();
    ASSERT_EQ(moves.size(), 600u) << KORVANE_LONG_GAME;

    const Lines played_on = run_checkpoints(KORVANE_PLAY_ON_ENGINE, moves);
    const Lines long_record = run_checkpoints(KORVANE_LONG_RECORD_ENGINE, moves);

    // Not a comparison of two refusals: every checkpoint was set up, shown
    // and searched, and the whole game was played.
    std::size_t shown = 0, searched = 0;
    for (const std::string& line : long_record) {
        EXPECT_NE(line.rfind("error", 0), 0u) << line;
        shown += line.rfind("Fen: ", 0) == 0;
        searched += line.rfind("bestmove ", 0) == 0;
    }
    EXPECT_EQ(shown, std::size(CHECKPOINTS));
    EXPECT_EQ(searched, std::size(CHECKPOINTS));
    EXPECT_NE(std::find(long_record.begin(), long_record.end(), "Fen: 5R2/1k4N1/8/8/B1p3N1/2P5/8/3K4 w - - 0 301"),
              long_record.end());

    ASSERT_EQ(played_on.size(), long_record.size());
    std::string checkpoint;
    for (std::size_t i = 0; i < played_on.size(); ++i) {
        if (long_record[i].rfind("after ply ", 0) == 0) checkpoint = long_record[i];
        EXPECT_EQ(played_on[i], long_record[i]) << checkpoint << ", line " << i;
    }
}

// The engine's own loop still refuses the game, and plays the moves that fit.
TEST(UciLongGame, TheEngineRefusesIt) {
    if (korvane::MAX_STATES != 512)
        GTEST_SKIP() << "a build with a larger record (KORVANE_MAX_STATES) allows more moves";
    const Lines moves = long_game_moves();
    ASSERT_EQ(moves.size(), 600u) << KORVANE_LONG_GAME;
    const ProcessResult r =
        run_process(korvane::testing::engine_path(), {},
                    position_after(moves, 399) + "\nshow\n" + position_after(moves, 398) + "\nd\nquit\n");
    const Lines out = lines_of(r.out);
    ASSERT_GE(out.size(), 5u);
    EXPECT_EQ(out[0], "error: Game became too long, please try again");
    EXPECT_EQ(out[1], "error: No game to show, please set a position first");
    EXPECT_EQ(out[3].rfind("Hash: ", 0), 0u);
    EXPECT_EQ(out[4].rfind("Fen: ", 0), 0u);
    EXPECT_EQ(r.exit_code, 0);
}

// The front-end mode ("korvane gui") plays the game on: its progress lines,
// but for the clock's fields, and its moves are those of a record large
// enough.
TEST(UciLongGame, TheFrontEndModePlaysItOn) {
    const Lines moves = long_game_moves();
    ASSERT_EQ(moves.size(), 600u) << KORVANE_LONG_GAME;
    std::string input;
    for (const std::size_t plies : {399u, 512u, 600u}) input += position_after(moves, plies) + "\ngo depth 6\nwait\n";
    input += "quit\n";
    const auto run = [&](const std::string& engine) {
        const ProcessResult r = run_process(engine, {"gui"}, input, std::chrono::seconds(300));
        EXPECT_FALSE(r.timed_out) << engine;
        EXPECT_EQ(r.exit_code, 0) << engine << ": " << r.err;
        const std::regex clock_fields(" nps [0-9]+ time [0-9]+");
        Lines out;
        for (const std::string& line : lines_of(r.out)) out.push_back(std::regex_replace(line, clock_fields, ""));
        return out;
    };
    const Lines played_on = run(korvane::testing::engine_path());
    const Lines long_record = run(KORVANE_LONG_RECORD_ENGINE);
    EXPECT_EQ(std::count_if(played_on.begin(), played_on.end(),
                            [](const std::string& line) { return line.rfind("bestmove ", 0) == 0; }),
              3);
    for (const std::string& line : played_on) EXPECT_EQ(line.find("error"), std::string::npos) << line;
    EXPECT_EQ(played_on, long_record);
}
