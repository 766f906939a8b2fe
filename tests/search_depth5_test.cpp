// Recorded depth-5 searches: "go depth 5" from several hundred positions on
// a fresh table must print exactly the lines recorded in
// tests/data/depth5_outputs.txt. The positions are every position of the
// benchmark game, every entry of the perft positions file and the positions
// of a seeded random walk of legal moves, so a speed change to the search
// that skips work it should not (a quiet move whose child has no move, a
// capture that lifts a score above the stand-pat, a wrapped bound) shows up
// in some position's lines even where the few signature cases stay the same.
//
// The file is written by the disabled test below, from the engine as it was
// when recorded:
//   KORVANE_DEPTH5_RECORD=depth5_outputs.txt korvane_tests
//       --gtest_also_run_disabled_tests --gtest_filter='SearchDepth5.DISABLED_*'
// (one command line).
//
// Under the sanitizer builds, which run the searches many times slower, every
// eighth case is checked unless KORVANE_DEPTH5_ALL is set.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "chess/game.hpp"
#include "search/search.hpp"
#include "support/data_file.hpp"
#include "support/perft_positions.hpp"
#include "support/sanitized_build.hpp"
#include "tools/benchmark.hpp"
#include "uci/commands.hpp"
#include "uci/protocol.hpp"
#include "util/words.hpp"

using namespace korvane;

namespace {

constexpr bool SANITIZED = korvane::testing::SANITIZED_BUILD;

constexpr int DEPTH = 5;

// Where the random walks start, and how they run: 200 positions in walks of
// at most 40 plies, a walk ending early where the side to move has no move.
constexpr std::string_view WALK_STARTS[] = {
    START_FEN,
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    "r3k2r/1P4P1/8/8/8/8/1p4p1/R3K2R w KQkq - 0 1",
};
constexpr std::size_t WALK_POSITIONS = 200;
constexpr int WALK_PLIES = 40;
constexpr std::uint64_t WALK_SEED = 20261220;

struct Case {
    std::string name;
    std::string position;               // a UCI "position" command
    std::vector<std::string> expected;  // the output of "go depth 5", bestmove line included
};

// The game a UCI "position" command sets up, read by the command loop's own
// handler (on a record used only for that).
std::optional<Game> game_of(const std::string& command) {
    static Data data;
    const std::vector<std::string_view> words = split_words(command);
    WordCursor terms(words);
    if (terms.next() != "position") return std::nullopt;
    data.current_game.reset();
    if (!command_position(data, terms).ok()) return std::nullopt;
    return data.current_game;
}

// What "go depth 5" prints on a fresh table, the bestmove line included.
std::vector<std::string> search_lines(const Game& game) {
    const std::atomic<bool> running{true};
    TranspositionTable table(1 << 16);
    std::vector<std::string> lines;
    const IterationSink collect = [&lines](const IterationReport& iteration) {
        for (std::string& line : iteration_lines(iteration)) lines.push_back(std::move(line));
    };
    const std::optional<Move> best =
        get_best_move_until_stop(game, table, running, static_cast<std::uint8_t>(DEPTH), collect);
    lines.push_back(bestmove_line(best));
    return lines;
}

// The cases' names and positions, in the file's order.
std::vector<Case> positions_to_record() {
    std::vector<Case> cases;
    std::string moves;
    std::istringstream game_moves{std::string(BENCHMARK_GAME_MOVES)};
    cases.push_back({"bench ply 0", "position startpos", {}});
    std::string word;
    for (int ply = 1; game_moves >> word; ++ply) {
        if (!moves.empty()) moves += ' ';
        moves += word;
        cases.push_back({"bench ply " + std::to_string(ply), "position startpos moves " + moves, {}});
    }
    for (const korvane::testing::PerftPosition& p : korvane::testing::read_perft_positions())
        cases.push_back({"perft " + p.name, "position fen " + p.fen, {}});

    std::mt19937_64 rng(WALK_SEED);
    std::size_t walked = 0;
    for (std::size_t walk = 0; walked < WALK_POSITIONS; ++walk) {
        const std::string start(WALK_STARTS[walk % std::size(WALK_STARTS)]);
        Result<Game> r = Game::new_(start);
        EXPECT_TRUE(r.ok()) << start;
        if (!r.ok()) break;
        Game game = r.value();
        std::string line = "position fen " + start + " moves";
        for (int ply = 1; ply <= WALK_PLIES && walked < WALK_POSITIONS; ++ply) {
            MoveList legal;
            game.get_moves(legal, true);
            if (legal.empty()) break;
            const Move m = legal[static_cast<std::size_t>(rng() % legal.size())];
            line += ' ';
            line += m.uci_notation();
            game.push_history(m);
            cases.push_back({"walk " + std::to_string(walk) + " ply " + std::to_string(ply), line, {}});
            ++walked;
        }
    }
    return cases;
}

// The file: a comment header, then per case "case <name>", the position
// command, "go depth 5", the recorded lines and "end".
std::vector<Case> read_cases() {
    std::ifstream in = korvane::testing::open_data_file("depth5_outputs.txt");
    std::vector<Case> cases;
    std::string line;
    enum { Outside, Position, Go, Lines } at = Outside;
    while (std::getline(in, line)) {
        switch (at) {
            case Outside:
                if (line.empty() || line[0] == '#') continue;
                EXPECT_EQ(line.rfind("case ", 0), 0u) << line;
                cases.push_back({line.substr(5), "", {}});
                at = Position;
                break;
            case Position:
                EXPECT_EQ(line.rfind("position ", 0), 0u) << line;
                cases.back().position = line;
                at = Go;
                break;
            case Go:
                EXPECT_EQ(line, "go depth " + std::to_string(DEPTH));
                at = Lines;
                break;
            case Lines:
                if (line == "end") at = Outside;
                else cases.back().expected.push_back(line);
                break;
        }
    }
    EXPECT_EQ(at, Outside) << "unterminated case";
    return cases;
}

}  // namespace

TEST(SearchDepth5, EverySearchPrintsTheRecordedLines) {
    const std::vector<Case> cases = read_cases();
    ASSERT_FALSE(cases.empty());
    const bool all = !SANITIZED || std::getenv("KORVANE_DEPTH5_ALL") != nullptr;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name + ": " + c.position);
        ASSERT_FALSE(c.expected.empty());
        ASSERT_EQ(c.expected.back().rfind("bestmove ", 0), 0u);
        if (!all && i % 8 != 0) continue;
        const std::optional<Game> game = game_of(c.position);
        ASSERT_TRUE(game.has_value());
        EXPECT_EQ(search_lines(*game), c.expected);
    }
}

TEST(SearchDepth5, DISABLED_WriteTheRecord) {
    const char* path = std::getenv("KORVANE_DEPTH5_RECORD");
    ASSERT_NE(path, nullptr) << "set KORVANE_DEPTH5_RECORD to the file to write";
    std::ofstream out(path);
    ASSERT_TRUE(out.good()) << path;
    out << "# Recorded depth-5 searches, reproduced by tests/search_depth5_test.cpp.\n"
           "#\n"
           "# Each block runs from \"case <name>\" to \"end\": a UCI \"position\" command,\n"
           "# \"go depth 5\", and what the engine prints for it on an empty table, up to\n"
           "# and including the \"bestmove\" line:\n"
           "#   printf 'ucinewgame\\nposition ...\\ngo depth 5\\nwait\\n' | korvane\n"
           "# The positions: every position of the benchmark game, every entry of\n"
           "# perft_positions.txt, and a seeded random walk of legal moves from the\n"
           "# start position and four other positions (see the test).\n"
           "#\n"
           "# The searches are fully determined: a changed line is a changed search.\n";
    for (const Case& c : positions_to_record()) {
        const std::optional<Game> game = game_of(c.position);
        ASSERT_TRUE(game.has_value()) << c.position;
        out << "\ncase " << c.name << '\n' << c.position << "\ngo depth " << DEPTH << '\n';
        for (const std::string& line : search_lines(*game)) out << line << '\n';
        out << "end\n";
    }
}
