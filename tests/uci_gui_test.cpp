// End-to-end tests of the front-end mode, "korvane gui": the same loop,
// searches and moves as the default mode, reported as one progress line per
// iteration, with mates as mates, no "info time" line and errors as "info
// string" lines. Timed searches are checked for form only.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "search/search.hpp"
#include "support/process.hpp"
#include "uci/protocol.hpp"

using namespace korvane::testing;

namespace {

ProcessResult talk(const std::vector<std::string>& args, const std::string& input) {
    ProcessResult r = run_process(engine_path(), args, input);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0) << input;
    EXPECT_EQ(r.err, "") << input;
    return r;
}

bool starts_with(const std::string& s, std::string_view prefix) { return s.rfind(prefix, 0) == 0; }

// One iteration as either mode reports it.
struct Progress {
    int depth = 0;
    std::string score;  // the gui mode's score field ("score cp 35", "score mate 2")
    std::string pv;     // moves separated by single spaces, "" when none
    bool operator==(const Progress&) const = default;
};

void PrintTo(const Progress& p, std::ostream* os) {
    *os << "{depth " << p.depth << ", " << p.score << ", pv \"" << p.pv << "\"}";
}

// What a session printed: the iterations, and every other line in order.
struct Session {
    std::vector<Progress> progress;
    std::vector<std::string> other;
};

// The default mode's four lines per iteration, with the score turned into
// the gui mode's field the way its formatter does (a root without a legal
// move is checked apart, below).
Session read_default(const std::string& out) {
    Session s;
    const std::vector<std::string> lines = lines_of(out);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!starts_with(lines[i], "info depth ")) {
            if (!starts_with(lines[i], "info time ")) s.other.push_back(lines[i]);
            continue;
        }
        EXPECT_LT(i + 3, lines.size());
        if (i + 3 >= lines.size()) break;
        Progress p;
        p.depth = std::stoi(lines[i].substr(11));
        const int score = std::stoi(lines[i + 1].substr(14));
        p.score = korvane::gui_score(static_cast<std::int16_t>(score), korvane::RootKind::Moves);
        p.pv = lines[i + 3].substr(8);
        if (!p.pv.empty()) p.pv.pop_back();  // every move is followed by a space
        s.progress.push_back(p);
        i += 3;
    }
    return s;
}

const std::regex GUI_LINE(
    "info depth ([0-9]+) (score (?:cp|mate) -?[0-9]+) nodes ([0-9]+) nps ([0-9]+) time ([0-9]+) hashfull ([0-9]+)"
    "(?: pv ((?:[a-h][1-8][a-h][1-8][qrbn]?)(?: [a-h][1-8][a-h][1-8][qrbn]?)*))?");

// The gui mode's lines, each checked for its form; the nodes and times of
// one search never fall from one iteration to the next.
Session read_gui(const std::string& out) {
    Session s;
    std::uint64_t last_nodes = 0, last_time = 0;
    for (const std::string& line : lines_of(out)) {
        if (!starts_with(line, "info ") || starts_with(line, "info string ")) {
            s.other.push_back(line);
            if (starts_with(line, "bestmove")) last_nodes = last_time = 0;
            continue;
        }
        std::smatch m;
        EXPECT_TRUE(std::regex_match(line, m, GUI_LINE)) << line;
        if (!std::regex_match(line, m, GUI_LINE)) continue;
        const std::uint64_t nodes = std::stoull(m[3]), time = std::stoull(m[5]);
        EXPECT_GE(nodes, last_nodes) << line;
        EXPECT_GE(time, last_time) << line;
        EXPECT_LE(std::stoull(m[6]), 1000u) << line;
        last_nodes = nodes;
        last_time = time;
        s.progress.push_back({std::stoi(m[1]), m[2], m[7]});
    }
    return s;
}

}  // namespace

TEST(GuiMode, SameSearchesAndMovesInOneLinePerIteration) {
    // Depth-limited searches, so both modes search exactly the same: a
    // table kept across searches (the same position again resumes at its
    // stored depth), a proven mate for and against the side to move, a new
    // game, and positions a front end sends in a game.
    const std::string input =
        "uci\nisready\n"
        "position startpos\ngo depth 5\nwait\n"
        "position startpos\ngo depth 6\nwait\n"
        "position startpos moves e2e4 e7e5 g1f3 b8c6 f1b5\ngo depth 4\nwait\n"
        "position fen k7/8/2K5/8/8/8/8/7R w - - 0 1\ngo depth 9\nwait\n"
        "position fen k7/7p/1K6/8/8/8/8/3R4 b - - 0 1\ngo depth 9\nwait\n"
        "ucinewgame\n"
        "position fen r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1\ngo depth 4\nwait\n"
        "position fen r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1 moves e1g1\n"
        "go wtime 60000 btime 60000 winc 1000 binc 1000 depth 3\nwait\n";
    const Session plain = read_default(talk({}, input).out);
    Session gui = read_gui(talk({"gui"}, input).out);
    // The front-end mode lists its options in the answer to "uci".
    const auto options = std::remove_if(gui.other.begin(), gui.other.end(),
                                        [](const std::string& line) { return starts_with(line, "option name "); });
    EXPECT_EQ(gui.other.end() - options, 5);
    gui.other.erase(options, gui.other.end());
    EXPECT_EQ(gui.progress, plain.progress);
    EXPECT_EQ(gui.other, plain.other);  // the "info time" line apart
    ASSERT_FALSE(gui.progress.empty());
    ASSERT_GT(gui.progress.size(), 6u);
    EXPECT_EQ(gui.progress[5].depth, 5) << "the second search resumes at its stored depth";
    EXPECT_EQ(gui.progress[6].depth, 6);

    // The mates as a front end shows them.
    std::vector<std::string> mates;
    for (const Progress& p : gui.progress)
        if (starts_with(p.score, "score mate")) mates.push_back(p.score + " " + p.pv);
    EXPECT_EQ(mates, (std::vector<std::string>{"score mate 2 c6b6 a8b8 h1h8", "score mate -1 a8b8 d1d8"}));
}

TEST(GuiMode, RootsWithoutAChoice) {
    // Mated: mate 0; stalemated: cp 0; both without a line. A single legal
    // move is not searched: no progress line, only its bestmove.
    struct Case {
        const char* fen;
        std::vector<std::string> out;
    };
    const std::vector<Case> cases = {
        {"rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3",
         {"info depth 1 score mate 0 nodes 0 nps 0 time 0 hashfull 0", "bestmove none"}},
        {"7k/5Q2/6K1/8/8/8/8/8 b - - 0 1",
         {"info depth 1 score cp 0 nodes 0 nps 0 time 0 hashfull 0", "bestmove none"}},
        {"k7/8/8/8/8/8/1r6/K7 w - - 0 1", {"bestmove a1b2"}},
    };
    for (const Case& c : cases) {
        for (const char* go : {"go depth 5", "go movetime 50", "go wtime 1000 btime 1000"}) {
            const ProcessResult r = talk({"gui"}, std::string("position fen ") + c.fen + "\n" + go + "\nwait\n");
            std::vector<std::string> lines = lines_of(r.out);
            // "time" and "nps" of a root without moves are 0 but for a slow machine.
            for (std::string& line : lines) line = std::regex_replace(line, std::regex(" time [0-9]+ "), " time 0 ");
            EXPECT_EQ(lines, c.out) << c.fen << " / " << go;
        }
    }
}

TEST(GuiMode, TimedSearchesPrintNoInfoTimeLine) {
    const std::string input =
        "position startpos\ngo movetime 200\nwait\n"
        "position startpos moves e2e4\ngo wtime 3000 btime 3000 winc 0 binc 0\nwait\n"
        "position startpos moves e2e4 e7e5\ngo infinite\nisready\nstop\n";
    const ProcessResult r = talk({"gui"}, input);
    const Session gui = read_gui(r.out);
    EXPECT_FALSE(gui.progress.empty());
    ASSERT_EQ(gui.other.size(), 4u) << r.out;
    EXPECT_TRUE(starts_with(gui.other[0], "bestmove ")) << r.out;
    EXPECT_TRUE(starts_with(gui.other[1], "bestmove ")) << r.out;
    EXPECT_EQ(gui.other[2], "readyok");
    EXPECT_TRUE(starts_with(gui.other[3], "bestmove ")) << r.out;
    // The default mode prints the budget.
    EXPECT_EQ(lines_of(talk({}, "position startpos\ngo movetime 20\nwait\n").out).front(), "info time 15");
}

TEST(GuiMode, ErrorsAreInfoStrings) {
    struct Case {
        const char* input;
        const char* out;
    };
    const std::vector<Case> cases = {
        {"go\n", "info string error: No game to play, please set a position first\n"},
        {"show\n", "info string error: No game to show, please set a position first\n"},
        {"position\n", "info string error: Invalid position command\n"},
        {"position startpos moves e2e5\n", "info string error: Invalid move: e2e5\n"},
        {"position fen\n", "info string error: Invalid FEN string\ninfo string Caused by:\ninfo string     "},
        {"position startpos\ngo infinite\nposition startpos\nwait\ngo\nstop\n",
         "info string error: search is still running, enter 'stop' to stop it\n"
         "info string error: the search has no time or depth limit, enter 'stop' to stop it\n"
         "info string error: search is still running, enter 'stop' to stop it\n"},
    };
    for (const Case& c : cases) {
        const ProcessResult r = talk({"gui"}, c.input);
        std::string out;
        for (const std::string& line : lines_of(r.out))
            if (!starts_with(line, "info depth ") && !starts_with(line, "bestmove ")) out += line + "\n";
        EXPECT_EQ(out.substr(0, std::string(c.out).size()), c.out) << c.input;
        for (const std::string& line : lines_of(r.out)) EXPECT_FALSE(starts_with(line, "error")) << line;
    }
}

TEST(GuiMode, OnlyTheExactWordSelectsIt) {
    // Arguments after "gui" are ignored; other words are unknown modes.
    const std::vector<std::string> lines = lines_of(talk({"gui", "x", "7"}, "uci\n").out);
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[0], "id name Korvane 0.1.0 AB");
    EXPECT_EQ(lines[1], "id author Pelmorin");
    EXPECT_EQ(lines[2].substr(0, 17), "option name Hash ");
    EXPECT_EQ(lines[7], "uciok");
    EXPECT_EQ(talk({"gui"}, "").out, "");
    for (const char* word : {"Gui", "GUI", "gui2", " gui"}) EXPECT_EQ(talk({word}, "uci\n").out, "") << word;
}
