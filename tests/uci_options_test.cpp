// End-to-end tests of the front-end mode's engine options and of the "go"
// parameters only that mode reads, spoken as front ends and clients speak
// the protocol: the option lines, "setoption" and what it changes, several
// lines (MultiPV), "go nodes", "go mate", "searchmoves", a "depth" past 255
// and pondering. No timing is asserted: a search is checked to end, and its
// "bestmove" for its form.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "search/table.hpp"
#include "support/live_engine.hpp"
#include "support/process.hpp"
#include "uci/options.hpp"

using namespace korvane::testing;

namespace {

ProcessResult gui(const std::string& input) {
    ProcessResult r = run_process(engine_path(), {"gui"}, input);
    EXPECT_FALSE(r.timed_out) << input;
    EXPECT_EQ(r.exit_code, 0) << input;
    return r;
}

bool starts_with(const std::string& s, std::string_view prefix) { return s.rfind(prefix, 0) == 0; }

std::vector<std::string> with_prefix(const std::string& out, std::string_view prefix) {
    std::vector<std::string> lines;
    for (const std::string& line : lines_of(out))
        if (starts_with(line, prefix)) lines.push_back(line);
    return lines;
}

const std::regex BESTMOVE("bestmove [a-h][1-8][a-h][1-8][qrbn]?( ponder [a-h][1-8][a-h][1-8][qrbn]?)?");

// One progress line: depth, line number (0 without a "multipv" field),
// score field and moves.
struct Line {
    int depth = 0;
    int multipv = 0;
    std::string score;
    std::string pv;
};

std::vector<Line> progress(const std::string& out) {
    static const std::regex LINE(
        "info depth ([0-9]+) (?:multipv ([0-9]+) )?(score (?:cp|mate) -?[0-9]+) nodes [0-9]+ nps [0-9]+ time [0-9]+ "
        "hashfull [0-9]+(?: pv (.*))?");
    std::vector<Line> lines;
    for (const std::string& text : with_prefix(out, "info depth ")) {
        std::smatch m;
        EXPECT_TRUE(std::regex_match(text, m, LINE)) << text;
        if (m.empty()) continue;
        lines.push_back({std::stoi(m[1]), m[2].matched ? std::stoi(m[2]) : 0, m[3], m[4]});
    }
    return lines;
}

int centipawns(const std::string& score) { return std::stoi(score.substr(9)); }  // "score cp N"

}  // namespace

TEST(GuiOptions, ListedAfterTheIdentification) {
    const std::vector<std::string> lines = lines_of(gui("uci\n").out);
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_TRUE(std::regex_match(lines[2], std::regex("option name Hash type spin default ([1-9][0-9]*) min 1 max "
                                                      "([1-9][0-9]*)")))
        << lines[2];
    EXPECT_EQ(lines[3], "option name Clear Hash type button");
    EXPECT_EQ(lines[4], "option name MultiPV type spin default 1 min 1 max 64");
    EXPECT_EQ(lines[5], "option name Ponder type check default false");
    EXPECT_EQ(lines[6], "option name Move Overhead type spin default 0 min 0 max 5000");
    EXPECT_EQ(lines[7], "uciok");

    // The default mode has none: no option lines, "setoption" and
    // "ponderhit" are words it ignores, and "go nodes" is no limit there.
    const ProcessResult plain = run_process(
        engine_path(), {},
        "uci\nsetoption name MultiPV value 3\nsetoption name Foo\nponderhit\nsetoption name Ponder value true\n"
        "position startpos\ngo depth 2\nwait\n");
    EXPECT_EQ(plain.out,
              "id name Korvane 0.1.0 AB\nid author Pelmorin\nuciok\n"
              "info depth 1\ninfo score cp 50\ninfo nodes 1\ninfo pv b1c3 \n"
              "info depth 2\ninfo score cp 0\ninfo nodes 1\ninfo pv b1c3 \nbestmove b1c3\n");
}

TEST(GuiOptions, SetoptionLinesAndWhatTheySay) {
    struct Case {
        const char* line;
        std::vector<std::string> said;
    };
    const std::vector<Case> cases = {
        {"setoption name MultiPV value 3", {}},
        {"setoption name multipv value 3", {}},
        {"setoption name MultiPV value 0", {"info string MultiPV: 0 is below the least value; set to 1"}},
        {"setoption name MultiPV value 65", {"info string MultiPV: 65 is above the largest value; set to 64"}},
        {"setoption name MultiPV value three", {"info string MultiPV: 'three' is not a number, ignored"}},
        {"setoption name MultiPV", {"info string MultiPV: no value, ignored"}},
        {"setoption name Ponder value true", {}},
        {"setoption name Ponder value FALSE", {}},
        {"setoption name Ponder value yes", {"info string Ponder: 'yes' is neither true nor false, ignored"}},
        {"setoption name Ponder", {"info string Ponder: no value, ignored"}},
        {"setoption name Move Overhead value 100", {}},
        {"setoption name move overhead value -1",
         {"info string Move Overhead: -1 ms is below the least value; set to 0 ms"}},
        {"setoption name Move Overhead value 6000",
         {"info string Move Overhead: 6000 ms is above the largest value; set to 5000 ms"}},
        {"setoption name Hash value 16", {}},
        {"setoption name Hash value 0", {"info string Hash: 0 MB is below the least value; set to 1 MB"}},
        {"setoption name Clear Hash", {}},
        {"setoption name Clear Hash value x", {}},
        {"setoption name Threads value 4", {"info string no option named 'Threads', ignored"}},
        {"setoption name UCI_Elo value 1500", {"info string no option named 'UCI_Elo', ignored"}},
        {"setoption", {"info string setoption without an option name, ignored"}},
        {"setoption value 3", {"info string setoption without an option name, ignored"}},
    };
    for (const Case& c : cases) {
        const ProcessResult r = gui(std::string(c.line) + "\nisready\n");
        std::vector<std::string> expected = c.said;
        expected.push_back("readyok");
        EXPECT_EQ(lines_of(r.out), expected) << c.line;
    }
    // A Hash above what the process may use is lowered to the largest.
    const std::vector<std::string> big = lines_of(gui("setoption name Hash value 999999999999\n").out);
    ASSERT_EQ(big.size(), 1u);
    EXPECT_TRUE(std::regex_match(big[0], std::regex("info string Hash: 999999999999 MB is more than this process may "
                                                    "use; set to [1-9][0-9]* MB")))
        << big[0];
    // Options that touch the table wait for the search like "position".
    const ProcessResult busy =
        gui("position startpos\ngo infinite\nsetoption name Hash value 8\n"
            "setoption name Clear Hash\nstop\n");
    EXPECT_EQ(with_prefix(busy.out, "info string"),
              (std::vector<std::string>{"info string error: search is still running, enter 'stop' to stop it",
                                        "info string error: search is still running, enter 'stop' to stop it"}));
}

TEST(GuiOptions, WhatTheOptionsChange) {
    const std::string search = "position startpos\ngo depth 4\nwait\n";
    // Nothing set: the plain front-end output, one line per depth.
    const std::vector<Line> plain = progress(gui(search).out);
    ASSERT_EQ(plain.size(), 4u);
    for (const Line& l : plain) EXPECT_EQ(l.multipv, 0);

    // MultiPV 3: three lines per depth, numbered, best first, their first
    // moves all different; the first line is the search of one line.
    const std::vector<Line> three = progress(gui("setoption name MultiPV value 3\n" + search).out);
    ASSERT_EQ(three.size(), 12u);
    for (std::size_t i = 0; i < three.size(); ++i) {
        EXPECT_EQ(three[i].depth, static_cast<int>(i / 3 + 1));
        EXPECT_EQ(three[i].multipv, static_cast<int>(i % 3 + 1));
    }
    for (std::size_t d = 0; d < 4; ++d) {
        EXPECT_EQ(three[3 * d].score, plain[d].score);
        EXPECT_EQ(three[3 * d].pv, plain[d].pv);
        const std::string a = three[3 * d].pv.substr(0, 4), b = three[3 * d + 1].pv.substr(0, 4),
                          c = three[3 * d + 2].pv.substr(0, 4);
        EXPECT_TRUE(a != b && b != c && a != c);
        EXPECT_GE(centipawns(three[3 * d].score), centipawns(three[3 * d + 1].score));
        EXPECT_GE(centipawns(three[3 * d + 1].score), centipawns(three[3 * d + 2].score));
    }
    // Back to 1: the plain output again.
    const std::vector<Line> one =
        progress(gui("setoption name MultiPV value 3\nsetoption name MultiPV value 1\n" + search).out);
    ASSERT_EQ(one.size(), plain.size());
    for (std::size_t i = 0; i < one.size(); ++i) EXPECT_EQ(one[i].pv, plain[i].pv);

    // Ponder: the bestmove names the expected reply, the line's second move.
    const std::vector<std::string> best =
        with_prefix(gui("setoption name Ponder value true\n" + search).out, "bestmove");
    ASSERT_EQ(best.size(), 1u);
    EXPECT_EQ(best[0], "bestmove " + plain.back().pv.substr(0, 4) + " ponder " + plain.back().pv.substr(5, 4));
    EXPECT_EQ(with_prefix(gui(search).out, "bestmove"),
              (std::vector<std::string>{"bestmove " + plain.back().pv.substr(0, 4)}));

    // Clear Hash empties the table: the same position again is searched from
    // depth 1 instead of resuming at its stored depth.
    const std::vector<Line> kept = progress(gui(search + search).out);
    ASSERT_EQ(kept.size(), 5u);
    EXPECT_EQ(kept[4].depth, 4);
    const std::vector<Line> cleared = progress(gui(search + "setoption name Clear Hash\n" + search).out);
    ASSERT_EQ(cleared.size(), 8u);
    EXPECT_EQ(cleared[4].depth, 1);
    // So does a new Hash size, and the searches stay the same.
    const std::vector<Line> small = progress(gui(search + "setoption name Hash value 1\n" + search).out);
    ASSERT_EQ(small.size(), 8u);
    EXPECT_EQ(small[4].depth, 1);
    EXPECT_EQ(small[7].pv, plain.back().pv);

    // A Move Overhead beyond the clock's budget still leaves a move.
    const ProcessResult lag =
        gui("setoption name Move Overhead value 5000\nposition startpos\n"
            "go wtime 1000 btime 1000 winc 0 binc 0\nwait\n");
    const std::vector<std::string> lag_best = with_prefix(lag.out, "bestmove");
    ASSERT_EQ(lag_best.size(), 1u);
    EXPECT_TRUE(std::regex_match(lag_best[0], BESTMOVE)) << lag_best[0];
}

TEST(GuiOptions, MoveOverheadComesOffTheBudget) {
    struct Case {
        std::uint64_t budget, overhead, left;
    };
    for (const Case c : {Case{2045, 0, 2045}, Case{2045, 100, 1945}, Case{2045, 2040, 10}, Case{2045, 5000, 10},
                         Case{8, 100, 8}, Case{0, 100, 0}, Case{15, 3, 12}, Case{15, 10, 10}})
        EXPECT_EQ(korvane::less_overhead(c.budget, c.overhead), c.left) << c.budget << " - " << c.overhead;
}

TEST(GuiOptions, SeveralLinesOnClearPositions) {
    // A queen to take: the first line takes it, far ahead of the others.
    const std::vector<Line> queen =
        progress(gui("setoption name MultiPV value 3\nposition fen 4k3/8/8/3q4/8/8/8/3RK3 w - - 0 1\n"
                     "go depth 4\nwait\n")
                     .out);
    ASSERT_EQ(queen.size(), 12u);
    EXPECT_EQ(queen[9].pv.substr(0, 4), "d1d5");
    EXPECT_GT(centipawns(queen[9].score), centipawns(queen[10].score) + 500);
    EXPECT_GE(centipawns(queen[10].score), centipawns(queen[11].score));

    // The mate in two: two moves mate in two, then the rest; the search
    // ends by itself at the proven mate.
    const std::vector<Line> mate = progress(gui("setoption name MultiPV value 3\n"
                                                "position fen k7/8/2K5/8/8/8/8/7R w - - 0 1\ngo depth 60\nwait\n")
                                                .out);
    ASSERT_GE(mate.size(), 3u);
    const std::vector<Line> last(mate.end() - 3, mate.end());
    EXPECT_EQ(last[0].multipv, 1);
    EXPECT_EQ(last[0].score, "score mate 2");
    EXPECT_EQ(last[1].score, "score mate 2");
    EXPECT_TRUE(starts_with(last[2].score, "score cp ")) << last[2].score;
    std::vector<std::string> mating = {last[0].pv.substr(0, 4), last[1].pv.substr(0, 4)};
    std::sort(mating.begin(), mating.end());
    EXPECT_EQ(mating, (std::vector<std::string>{"c6b6", "c6c7"}));
    EXPECT_EQ(mate.size(), 15u);
    EXPECT_EQ(mate.back().depth, 5);

    // More lines than moves: as many as there are.
    const std::vector<Line> few = progress(
        gui("setoption name MultiPV value 10\nposition fen 7k/8/6K1/8/8/8/8/R7 w - - 0 1\ngo depth 2\nwait\n").out);
    ASSERT_FALSE(few.empty());
    int most = 0;
    for (const Line& l : few) most = std::max(most, l.multipv);
    EXPECT_EQ(most, 10);
}

// A score's worth for ordering lines: centipawns, a mate beyond any of them
// (the shorter the better), being mated below any.
int worth(const std::string& score) {
    if (starts_with(score, "score cp ")) return centipawns(score);
    const int moves = std::stoi(score.substr(11));  // "score mate N"
    return moves > 0 ? 100000 - moves : -100000 - moves;
}

TEST(GuiOptions, SeveralLinesBestFirstAfterADeeperSearch) {
    // A front end that comes back to a position the engine searched deeper
    // before (one line, then several): the table then holds deeper scores
    // for some moves than for others, and each iteration's lines must still
    // come best first, numbered in order, with different first moves; the
    // bestmove is the last iteration's first line.
    for (const char* position :
         {"position startpos", "position fen r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
          "position fen r1bqkbnr/pppp1ppp/2n5/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R b KQkq - 3 3"}) {
        const std::string deep = std::string(position) + "\ngo depth 8\nwait\n";
        const ProcessResult r = gui(deep + "setoption name MultiPV value 3\n" + position + "\ngo depth 5\nwait\n");
        const std::vector<std::string> out = lines_of(r.out);
        // The first line of several: the second search's.
        const auto second = std::find_if(
            out.begin(), out.end(), [](const std::string& l) { return starts_with(l, "info depth 1 multipv 1 "); });
        ASSERT_NE(second, out.end()) << position;
        std::string rest;
        for (auto it = second; it != out.end(); ++it) rest += *it + "\n";
        const std::vector<Line> lines = progress(rest);
        ASSERT_EQ(lines.size(), 15u) << position << "\n" << rest;
        for (std::size_t d = 0; d < 5; ++d) {
            const Line* group = &lines[3 * d];
            for (int k = 0; k < 3; ++k) {
                EXPECT_EQ(group[k].depth, static_cast<int>(d + 1)) << position;
                EXPECT_EQ(group[k].multipv, k + 1) << position;
            }
            EXPECT_GE(worth(group[0].score), worth(group[1].score)) << position << " depth " << d + 1;
            EXPECT_GE(worth(group[1].score), worth(group[2].score)) << position << " depth " << d + 1;
            const std::string a = group[0].pv.substr(0, 4), b = group[1].pv.substr(0, 4), c = group[2].pv.substr(0, 4);
            EXPECT_TRUE(a != b && b != c && a != c) << position;
        }
        EXPECT_EQ(with_prefix(rest, "bestmove"), (std::vector<std::string>{"bestmove " + lines[12].pv.substr(0, 4)}))
            << position;
    }
}

TEST(GuiGo, NodesMateAndDepthLimitsEndByThemselves) {
    // "wait" waits only for a search bound to end: each of these ends.
    for (const char* go : {"go nodes 1", "go nodes 1000", "go nodes 50000", "go mate 1", "go mate 2", "go nodes 0"}) {
        const ProcessResult r = gui(std::string("position startpos\n") + go + "\nwait\n");
        const std::vector<std::string> best = with_prefix(r.out, "bestmove");
        ASSERT_EQ(best.size(), 1u) << go << "\n" << r.out;
        EXPECT_TRUE(std::regex_match(best[0], BESTMOVE)) << best[0];
        EXPECT_TRUE(with_prefix(r.out, "info string").empty()) << r.out;
    }
    // A mate in two is found and the search ends there.
    const ProcessResult mate = gui("position fen k7/8/2K5/8/8/8/8/7R w - - 0 1\ngo mate 2\nwait\n");
    ASSERT_FALSE(progress(mate.out).empty());
    EXPECT_EQ(progress(mate.out).back().score, "score mate 2");
    EXPECT_EQ(with_prefix(mate.out, "bestmove"), (std::vector<std::string>{"bestmove c6b6"}));
    // Without a mate that short, after the depth that would have shown it.
    const std::vector<Line> none = progress(gui("position startpos\ngo mate 1\nwait\n").out);
    ASSERT_FALSE(none.empty());
    EXPECT_EQ(none.back().depth, 3);
    // A node limit stops a search that would otherwise go on: the last
    // line's nodes stay far below an unlimited search's.
    const ProcessResult nodes = gui("position startpos\ngo nodes 20000\nwait\n");
    ASSERT_FALSE(progress(nodes.out).empty());
    EXPECT_LT(progress(nodes.out).back().depth, 9);

    // A depth past 255 is the largest depth: a bare-kings position gets
    // there and the search ends; the default mode reads no limit.
    for (const char* depth : {"256", "300", "99999999999999999999"}) {
        const ProcessResult r =
            gui(std::string("position fen 8/8/8/4k3/8/8/8/4K3 w - - 0 1\ngo depth ") + depth + "\nwait\n");
        EXPECT_EQ(with_prefix(r.out, "bestmove").size(), 1u) << depth;
    }
    // The search's first lines may come before the loop reads "wait".
    EXPECT_EQ(with_prefix(run_process(engine_path(), {},
                                      "position fen 8/8/8/4k3/8/8/8/4K3 w - - 0 1\ngo depth 300\nwait\nstop\n")
                              .out,
                          "error:"),
              (std::vector<std::string>{"error: the search has no time or depth limit, enter 'stop' to stop it"}));
}

TEST(GuiGo, Searchmoves) {
    // Only the named moves are searched; an illegal one is said and left
    // out; none legal: every move.
    const ProcessResult r = gui("position startpos\ngo depth 4 searchmoves e2e4 e2e5 a2a3 x\nwait\n");
    EXPECT_EQ(with_prefix(r.out, "info string"),
              (std::vector<std::string>{"info string searchmoves: e2e5 is not a legal move here, left out",
                                        "info string searchmoves: x is not a legal move here, left out"}));
    const std::vector<Line> lines = progress(r.out);
    ASSERT_EQ(lines.size(), 4u);
    for (const Line& l : lines) EXPECT_TRUE(starts_with(l.pv, "e2e4") || starts_with(l.pv, "a2a3")) << l.pv;
    const std::vector<std::string> best = with_prefix(r.out, "bestmove");
    ASSERT_EQ(best.size(), 1u);
    EXPECT_TRUE(best[0] == "bestmove e2e4" || best[0] == "bestmove a2a3") << best[0];

    // One move: searched, with a score, not answered unsearched.
    const std::vector<Line> single = progress(gui("position startpos\ngo searchmoves h2h4 depth 3\nwait\n").out);
    ASSERT_EQ(single.size(), 3u);
    for (const Line& l : single) EXPECT_TRUE(starts_with(l.pv, "h2h4")) << l.pv;

    // With several lines: only as many as the moves named.
    const std::vector<Line> two = progress(
        gui("setoption name MultiPV value 3\nposition startpos\ngo searchmoves g1f3 b1c3 depth 2\nwait\n").out);
    ASSERT_EQ(two.size(), 4u);
    EXPECT_EQ(two[1].multipv, 2);

    const ProcessResult none = gui("position startpos\ngo searchmoves e7e5 depth 2\nwait\n");
    EXPECT_EQ(with_prefix(none.out, "info string"),
              (std::vector<std::string>{"info string searchmoves: e7e5 is not a legal move here, left out",
                                        "info string searchmoves: no legal move given, searching all moves"}));
    EXPECT_EQ(with_prefix(none.out, "bestmove"), (std::vector<std::string>{"bestmove b1c3"}));
}

namespace {

const std::chrono::seconds LONG_ENOUGH(60);

std::string bestmove_of(LiveEngine& engine) {
    const std::vector<std::string> lines = engine.read_until("bestmove", LONG_ENOUGH);
    EXPECT_FALSE(lines.empty());
    if (lines.empty()) return "";
    for (const std::string& line : lines) EXPECT_FALSE(starts_with(line, "info string")) << line;
    EXPECT_TRUE(std::regex_match(lines.back(), BESTMOVE)) << lines.back();
    return lines.back();
}

}  // namespace

TEST(GuiGo, PonderhitAndStop) {
    LiveEngine engine(LiveEngine::Input::Blocking, {"gui"});
    engine.send("setoption name Ponder value true");
    engine.send("position startpos moves e2e4 e7e5");

    // A pondering search holds its answer even when its deepening has
    // ended (a depth limit): no bestmove before "ponderhit".
    engine.send("go ponder depth 1 wtime 5000 btime 5000");
    engine.read_until("info depth 1", LONG_ENOUGH);
    engine.send("isready");
    const std::vector<std::string> held = engine.read_until("readyok", LONG_ENOUGH);
    for (const std::string& line : held) EXPECT_FALSE(starts_with(line, "bestmove")) << line;
    engine.send("ponderhit");
    bestmove_of(engine);

    // "ponderhit": a timed search from then on, which ends by itself.
    engine.send("position startpos moves e2e4 e7e5");
    engine.send("go ponder wtime 3000 btime 3000 winc 0 binc 0");
    engine.send("ponderhit");
    bestmove_of(engine);

    // "stop": the answer at once.
    engine.send("position startpos moves e2e4 e7e5");
    engine.send("go ponder wtime 300000 btime 300000");
    engine.send("stop");
    bestmove_of(engine);

    // While pondering the search has no limit: "wait" refuses it.
    engine.send("position startpos moves d2d4");
    engine.send("go ponder movetime 100");
    engine.send("wait");
    const std::vector<std::string> refused = engine.read_until("info string error", LONG_ENOUGH);
    ASSERT_FALSE(refused.empty());
    EXPECT_EQ(refused.back(), "info string error: the search has no time or depth limit, enter 'stop' to stop it");
    engine.send("ponderhit");
    engine.send("wait");
    bestmove_of(engine);
    EXPECT_EQ(engine.finish(), 0);
}

TEST(GuiGo, PonderingThroughAGame) {
    // A front end that ponders: after each "bestmove X ponder Y" it plays X,
    // lets the engine ponder on Y, and then either the reply was Y
    // ("ponderhit") or it was not ("stop", then the real position).
    LiveEngine engine(LiveEngine::Input::Blocking, {"gui"});
    engine.send("setoption name Ponder value true");
    engine.send("setoption name MultiPV value 2");
    std::string moves;
    auto position = [&](const std::string& extra) {
        std::string line = "position startpos";
        if (!moves.empty() || !extra.empty()) line.append(" moves").append(moves).append(extra);
        return line;
    };
    engine.send(position(""));
    engine.send("go wtime 2000 btime 2000 winc 20 binc 20");
    std::string best = bestmove_of(engine);
    for (int turn = 0; turn < 12; ++turn) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(best, m, std::regex("bestmove (\\S+)(?: ponder (\\S+))?"))) << best;
        const std::string mine = m[1].str(), reply = m[2].str();
        moves.append(" ").append(mine);
        if (!m[2].matched) {
            engine.send(position(""));
            engine.send("go wtime 2000 btime 2000 winc 20 binc 20");
            best = bestmove_of(engine);
            continue;
        }
        engine.send(position(std::string(" ").append(reply)));
        engine.send("go ponder wtime 2000 btime 2000 winc 20 binc 20");
        if (turn % 3 != 2) {
            engine.send("ponderhit");
            moves.append(" ").append(reply);
            best = bestmove_of(engine);
        } else {
            engine.send("stop");
            bestmove_of(engine);  // the answer to a move not played
            engine.send(position(""));
            engine.send("go wtime 2000 btime 2000 winc 20 binc 20");
            best = bestmove_of(engine);
        }
    }
    // Every position was accepted: no error at any point.
    engine.send("isready");
    for (const std::string& line : engine.read_until("readyok", LONG_ENOUGH))
        EXPECT_FALSE(starts_with(line, "info string")) << line;
    EXPECT_EQ(engine.finish(), 0);
}

TEST(GuiOptions, HashSizesFromTheMemoryRule) {
    using korvane::MemoryLimits;
    using korvane::TranspositionTable;
    constexpr std::size_t MiB = std::size_t{1} << 20, GiB = std::size_t{1} << 30;
    const auto limits = [](std::size_t physical, std::optional<std::size_t> cgroup) {
        return MemoryLimits{physical, cgroup, std::nullopt, 3, 8 * MiB};
    };
    // A large machine: the default is the built-in ceiling (40 million
    // entries, 762 MB of 2^20 bytes), the largest what half of 24 GiB holds.
    const korvane::HashSizes large = korvane::hash_sizes(limits(24 * GiB, std::nullopt));
    EXPECT_EQ(large.default_mb, 762u);
    EXPECT_EQ(large.max_mb, (12 * GiB / 20) / (MiB / 20));
    EXPECT_EQ(korvane::table_memory_cap(limits(24 * GiB, std::nullopt)), 12 * GiB / 20);
    // A cgroup of 256 MiB: both are half of it.
    const korvane::HashSizes small = korvane::hash_sizes(limits(24 * GiB, 256 * MiB));
    EXPECT_EQ(small.default_mb, 128u);
    EXPECT_EQ(small.max_mb, 128u);
    // Unknown physical memory: the built-in ceiling for both.
    const korvane::HashSizes unknown = korvane::hash_sizes(limits(0, std::nullopt));
    EXPECT_EQ(unknown.default_mb, unknown.max_mb);
    for (const MemoryLimits& l : {limits(24 * GiB, std::nullopt), limits(2 * GiB, 64 * MiB), limits(0, std::nullopt)})
        EXPECT_EQ(korvane::table_cap(l), std::min(korvane::table_memory_cap(l), TranspositionTable::MAX_ENTRIES));

    // A new size empties the table, which then works as before.
    TranspositionTable table;
    table.insert(42, korvane::TableEntry{7, std::nullopt, 3, korvane::NodeType::Exact});
    table.resize(korvane::hash_entries(1));
    EXPECT_EQ(table.size(), 0u);
    EXPECT_FALSE(table.get(42));
    EXPECT_LE(table.max_entries(), korvane::hash_entries(1));
    EXPECT_GT(table.max_entries(), korvane::hash_entries(1) * 9 / 10);
    for (std::uint64_t key = 1; key <= 70'000; ++key)
        table.insert(key * 0x9E3779B97F4A7C15ULL, korvane::TableEntry{1, std::nullopt, 1, korvane::NodeType::Exact});
    EXPECT_GT(table.size(), 50'000u);
    EXPECT_LE(table.size(), table.max_entries());
    EXPECT_TRUE(table.get(0x9E3779B97F4A7C15ULL));
}
