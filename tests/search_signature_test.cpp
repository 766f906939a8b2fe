// Search signatures: fixed-depth searches from a set of positions must give
// exactly the recorded progress lines and best move (tests/data/
// search_signatures.txt). Any change to the search's ordering, bounds, table
// rules or counting shows up here line by line. The searches run in-process
// through the deepening driver, its reports formatted by the protocol's
// formatter, and once more end to end through the UCI loop of the engine
// binary.

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "chess/game.hpp"
#include "search/search.hpp"
#include "support/data_file.hpp"
#include "support/process.hpp"
#include "uci/protocol.hpp"

using namespace korvane;

namespace {

struct Command {
    std::string text;                   // "position ..." or "go depth N"
    std::vector<std::string> expected;  // the output of a "go", bestmove line included
};

struct Case {
    std::string name;
    std::vector<Command> commands;
};

std::vector<Case> read_cases() {
    std::ifstream in = korvane::testing::open_data_file("search_signatures.txt");
    std::vector<Case> cases;
    std::string line;
    bool open = false;
    while (std::getline(in, line)) {
        if (!open) {
            if (line.empty() || line[0] == '#') continue;
            EXPECT_EQ(line.rfind("case ", 0), 0u) << line;
            cases.push_back(Case{line.substr(5), {}});
            open = true;
            continue;
        }
        if (line == "end") {
            open = false;
            continue;
        }
        if (line.rfind("position ", 0) == 0 || line.rfind("go ", 0) == 0) {
            cases.back().commands.push_back(Command{line, {}});
            continue;
        }
        EXPECT_FALSE(cases.back().commands.empty()) << line;
        if (!cases.back().commands.empty()) cases.back().commands.back().expected.push_back(line);
    }
    EXPECT_FALSE(open) << "unterminated case";
    return cases;
}

// "position startpos|fen <six fields> [moves ...]", moves played as recorded
// game moves like the UCI command does.
std::optional<Game> game_of(const std::string& command) {
    std::istringstream in(command);
    std::string word;
    in >> word;  // position
    in >> word;
    Game game;
    std::string next;
    if (word == "fen") {
        std::string fen;
        while (in >> next && next != "moves") fen += (fen.empty() ? "" : " ") + next;
        Result<Game> r = Game::new_(fen);
        if (!r.ok()) return std::nullopt;
        game = r.value();
    } else if (word == "startpos") {
        in >> next;
    } else {
        return std::nullopt;
    }
    if (next == "moves") {
        while (in >> word) {
            const std::optional<Move> m = to_move(game, word);
            if (!m) return std::nullopt;
            game.push_history(*m);
        }
    }
    return game;
}

}  // namespace

TEST(SearchSignatures, FixedDepthSearchesGiveTheRecordedLines) {
    const std::vector<Case> cases = read_cases();
    ASSERT_GE(cases.size(), 20u);
    const std::atomic<bool> running{true};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TranspositionTable table(1 << 16);
        std::optional<Game> game;
        for (const Command& command : c.commands) {
            if (command.text.rfind("position ", 0) == 0) {
                game = game_of(command.text);
                ASSERT_TRUE(game.has_value()) << command.text;
                continue;
            }
            SCOPED_TRACE(command.text);
            ASSERT_TRUE(game.has_value());
            const int depth = std::stoi(command.text.substr(command.text.rfind(' ') + 1));
            ASSERT_TRUE(depth >= 1 && depth <= 255);
            std::vector<std::string> lines;
            const std::optional<Move> best = get_best_move_until_stop(
                *game, table, running, static_cast<std::uint8_t>(depth), [&](const IterationReport& report) {
                    for (std::string& line : iteration_lines(report)) lines.push_back(std::move(line));
                });
            lines.push_back(bestmove_line(best));
            EXPECT_EQ(lines, command.expected);
        }
    }
}

TEST(SearchSignatures, TheEngineBinaryPrintsTheRecordedLines) {
    // The same blocks through the UCI loop: each block starts with
    // "ucinewgame" so that it gets an empty table.
    const std::vector<Case> cases = read_cases();
    std::string input;
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        input += "ucinewgame\n";
        for (const Command& command : c.commands) {
            input += command.text + "\n";
            if (command.text.rfind("go ", 0) == 0) input += "wait\n";
            expected.insert(expected.end(), command.expected.begin(), command.expected.end());
        }
    }
    input += "quit\n";
    const korvane::testing::ProcessResult r = korvane::testing::run_process(korvane::testing::engine_path(), {}, input);
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(korvane::testing::lines_of(r.out), expected);
}
