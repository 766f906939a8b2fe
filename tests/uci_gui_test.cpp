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
#include "support/live_engine.hpp"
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
// The lines during a long iteration.
const std::regex COUNTS_LINE("info nodes ([0-9]+) nps ([0-9]+) time ([0-9]+) hashfull ([0-9]+)");
const std::regex CURRMOVE_LINE("info depth [0-9]+ currmove [a-h][1-8][a-h][1-8][qrbn]? currmovenumber [1-9][0-9]*");

// The gui mode's lines, each checked for its form: "time" at least 1 and
// "nodes" never 0 on any line with counts, and "nps" their quotient; the
// nodes and times of one search never fall. The lines during an iteration
// are counted apart.
struct GuiSession : Session {
    int counts_lines = 0;
    int currmove_lines = 0;
};
GuiSession read_gui(const std::string& out) {
    GuiSession s;
    std::uint64_t last_nodes = 0, last_time = 0;
    auto check_counts = [&](const std::string& line, const std::string& n, const std::string& r, const std::string& t,
                            const std::string& h) {
        const std::uint64_t nodes = std::stoull(n), nps = std::stoull(r), time = std::stoull(t);
        EXPECT_GE(nodes, 1u) << line;
        EXPECT_GE(time, 1u) << line;
        EXPECT_EQ(nps, nodes * 1000 / time) << line;
        EXPECT_GE(nodes, last_nodes) << line;
        EXPECT_GE(time, last_time) << line;
        EXPECT_LE(std::stoull(h), 1000u) << line;
        last_nodes = nodes;
        last_time = time;
    };
    for (const std::string& line : lines_of(out)) {
        if (!starts_with(line, "info ") || starts_with(line, "info string ") || starts_with(line, "info depth 0 ")) {
            s.other.push_back(line);
            if (starts_with(line, "bestmove")) last_nodes = last_time = 0;
            continue;
        }
        std::smatch m;
        if (std::regex_match(line, m, COUNTS_LINE)) {
            check_counts(line, m[1], m[2], m[3], m[4]);
            ++s.counts_lines;
            continue;
        }
        if (std::regex_match(line, CURRMOVE_LINE)) {
            ++s.currmove_lines;
            continue;
        }
        EXPECT_TRUE(std::regex_match(line, m, GUI_LINE)) << line;
        if (!std::regex_match(line, m, GUI_LINE)) continue;
        check_counts(line, m[3], m[4], m[5], m[6]);
        s.progress.push_back({std::stoi(m[1]), m[2], m[7]});
    }
    return s;
}

// The progress lines of a front-end session fed `input`.
GuiSession gui_session(const std::string& input) { return read_gui(talk({"gui"}, input).out); }

}  // namespace

TEST(GuiMode, SameSearchesAndMovesInOneLinePerIteration) {
    // Depth-limited searches of positions without a mate in reach search
    // exactly the same in both modes: a table kept across searches (the same
    // position again resumes at its stored depth), a new game, and positions
    // a front end sends in a game.
    const std::string input =
        "uci\nisready\n"
        "position startpos\ngo depth 5\nwait\n"
        "position startpos\ngo depth 6\nwait\n"
        "position startpos moves e2e4 e7e5 g1f3 b8c6 f1b5\ngo depth 4\nwait\n"
        "ucinewgame\n"
        "position fen r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1\ngo depth 4\nwait\n"
        "position fen r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1 moves e1g1\n"
        "go wtime 60000 btime 60000 winc 1000 binc 1000 depth 3\nwait\n";
    const Session plain = read_default(talk({}, input).out);
    GuiSession gui = gui_session(input);
    // The front-end mode lists its options in the answer to "uci".
    const auto options = std::remove_if(gui.other.begin(), gui.other.end(),
                                        [](const std::string& line) { return starts_with(line, "option name "); });
    EXPECT_EQ(gui.other.end() - options, 5);
    gui.other.erase(options, gui.other.end());
    EXPECT_EQ(gui.progress, plain.progress);
    EXPECT_EQ(gui.other, plain.other);  // the "info time" line apart
    ASSERT_GT(gui.progress.size(), 6u);
    EXPECT_EQ(gui.progress[5].depth, 5) << "the second search resumes at its stored depth";
    EXPECT_EQ(gui.progress[6].depth, 6);
}

TEST(GuiMode, FinishedGames) {
    // Checkmated: "mate 0"; stalemated: "cp 0"; both at depth 0 and without
    // counts, then "bestmove (none)", under every kind of "go" ("go
    // infinite" holds its answer until "stop").
    struct Case {
        const char* fen;
        const char* info;
    };
    const std::vector<Case> cases = {
        {"rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3", "info depth 0 score mate 0"},
        {"7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", "info depth 0 score cp 0"},
        {"k7/1Q6/1K6/8/8/8/8/8 b - - 0 1", "info depth 0 score mate 0"},
    };
    for (const Case& c : cases) {
        for (const char* go : {"go depth 5\nwait", "go movetime 50\nwait", "go wtime 1000 btime 1000\nwait",
                               "go infinite\nisready\nstop", "go\nwait"}) {
            const ProcessResult r = talk({"gui"}, std::string("position fen ") + c.fen + "\n" + go + "\n");
            std::vector<std::string> lines = lines_of(r.out);
            std::erase(lines, "readyok");
            EXPECT_EQ(lines, (std::vector<std::string>{c.info, "bestmove (none)"})) << c.fen << " / " << go;
        }
    }
    // The default mode keeps its own lines.
    EXPECT_EQ(lines_of(talk({}, std::string("position fen ") + cases[0].fen + "\ngo depth 5\nwait\n").out),
              (std::vector<std::string>{"info depth 1", "info score cp -32767", "info nodes 1", "info pv ",
                                        "bestmove none"}));
}

TEST(GuiMode, ASingleLegalMoveIsSearchedLikeAnyOther) {
    // The forced move leads every line, with the true score and counts,
    // under each kind of limit; the default mode answers it unsearched.
    struct Case {
        const char* fen;
        const char* move;
    };
    const std::vector<Case> cases = {
        // After 1.e4 e5 2.Nf3 Nc6 3.Bc4 Nf6 4.Ng5 h6 5.Bxf7+: only Ke7.
        {"r1bqkb1r/pppp1Bp1/2n2n1p/4p1N1/4P3/8/PPPP1PPP/RNBQK2R b KQkq - 0 5", "e8e7"},
        {"k7/8/8/8/8/8/1r6/K7 w - - 0 1", "a1b2"},
    };
    for (const Case& c : cases) {
        const std::string position = std::string("position fen ") + c.fen + "\n";
        const GuiSession depth = gui_session(position + "go depth 5\nwait\n");
        ASSERT_EQ(depth.progress.size(), 5u) << c.fen;
        for (std::size_t i = 0; i < depth.progress.size(); ++i) {
            EXPECT_EQ(depth.progress[i].depth, static_cast<int>(i + 1));
            EXPECT_TRUE(starts_with(depth.progress[i].pv, c.move)) << depth.progress[i].pv;
        }
        EXPECT_EQ(depth.other, std::vector<std::string>{std::string("bestmove ") + c.move});

        // A clock that ends the search before its first iteration still
        // gives a line (a depth-1 search bounded by work).
        for (const char* go :
             {"go movetime 300\nwait", "go wtime 5000 btime 5000 winc 0 binc 0\nwait", "go movetime 0\nwait"}) {
            const GuiSession s = gui_session(position + go + "\n");
            ASSERT_FALSE(s.progress.empty()) << go;
            EXPECT_TRUE(starts_with(s.progress.back().pv, c.move)) << go;
            EXPECT_EQ(s.other.back(), std::string("bestmove ") + c.move) << go;
        }
        // "go infinite" deepens until "stop", as from any position.
        LiveEngine engine(LiveEngine::Input::Blocking, {"gui"});
        engine.send(position + "go infinite");
        const std::vector<std::string> first = engine.read_until("info depth 8 ");
        ASSERT_FALSE(first.empty());
        EXPECT_NE(first.back().find(std::string(" pv ") + c.move), std::string::npos) << first.back();
        engine.send("stop");
        const std::vector<std::string> rest = engine.read_until("bestmove ");
        ASSERT_FALSE(rest.empty());
        EXPECT_EQ(rest.back(), std::string("bestmove ") + c.move);
        EXPECT_EQ(lines_of(talk({}, position + "go depth 5\nwait\n").out).back(), std::string("bestmove ") + c.move);
    }
    // So does any position.
    const GuiSession start = gui_session("position startpos\ngo movetime 0\nwait\n");
    ASSERT_FALSE(start.progress.empty());
    EXPECT_FALSE(start.progress.front().pv.empty());
    // A forced reply that is then mated shows the mate.
    const GuiSession mated = gui_session("position fen 2rR2k1/5ppp/8/8/8/8/5PPP/3R2K1 b - - 0 1\ngo depth 6\nwait\n");
    ASSERT_FALSE(mated.progress.empty());
    EXPECT_EQ(mated.progress.back(), (Progress{4, "score mate -1", "c8d8 d1d8"}));
    EXPECT_EQ(mated.other, std::vector<std::string>{"bestmove c8d8"});
}

TEST(GuiMode, TimedSearchesPrintNoInfoTimeLine) {
    const std::string input =
        "position startpos\ngo movetime 200\nwait\n"
        "position startpos moves e2e4\ngo wtime 3000 btime 3000 winc 0 binc 0\nwait\n"
        "position startpos moves e2e4 e7e5\ngo infinite\nisready\nstop\n";
    const ProcessResult r = talk({"gui"}, input);
    const GuiSession gui = read_gui(r.out);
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
            if (!starts_with(line, "info depth ") && !starts_with(line, "info nodes ") &&
                !starts_with(line, "bestmove "))
                out += line + "\n";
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
