// End-to-end tests of "go": limits and "info time", "bestmove", the search
// and timer threads, and the loop's commands while a search runs. Tests that
// involve time check order and content only.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "chess/game.hpp"
#include "search/search.hpp"
#include "support/chess_helpers.hpp"
#include "support/live_engine.hpp"
#include "support/process.hpp"

using korvane::Game;
using korvane::Move;
using korvane::MoveList;
using namespace korvane::testing;

namespace {

using namespace std::chrono_literals;

const std::string REFUSAL = "error: search is still running, enter 'stop' to stop it";
const std::string NO_GAME_TO_PLAY = "error: No game to play, please set a position first";
const std::string NO_GAME_TO_SHOW = "error: No game to show, please set a position first";
const std::string UNBOUNDED_WAIT = "error: the search has no time or depth limit, enter 'stop' to stop it";

bool starts_with(const std::string& s, std::string_view prefix) { return s.rfind(prefix, 0) == 0; }

bool is_progress_line(const std::string& line) {
    return starts_with(line, "info depth ") || starts_with(line, "info score cp ") ||
           starts_with(line, "info nodes ") || starts_with(line, "info pv ");
}

// The output without the search's progress lines, after checking that those
// come in whole groups of four, in their order.
std::vector<std::string> protocol_lines(const std::string& out) {
    std::vector<std::string> kept;
    const char* order[] = {"info depth ", "info score cp ", "info nodes ", "info pv "};
    int next = 0;
    for (const std::string& line : lines_of(out)) {
        if (is_progress_line(line)) {
            EXPECT_TRUE(starts_with(line, order[next])) << line << "\nin:\n" << out;
            next = (next + 1) % 4;
            continue;
        }
        EXPECT_EQ(next, 0) << "progress lines cut by: " << line << "\nin:\n" << out;
        kept.push_back(line);
    }
    return kept;
}

Game game_after(const std::string& fen, const std::vector<std::string>& moves) {
    Game game = fen.empty() ? Game() : Game::new_(fen).value();
    for (const std::string& text : moves) game.push_history(Move::from_uci_notation(text, game).value());
    return game;
}

// Replaces each "bestmove <m>" with "bestmove <legal>" after checking that
// <m> is a legal move of `game`.
std::vector<std::string> with_checked_moves(std::vector<std::string> lines, const Game& game) {
    for (std::string& line : lines) {
        if (!starts_with(line, "bestmove ")) continue;
        const std::string move = line.substr(9);
        EXPECT_TRUE(is_legal(game, move)) << line;
        line = "bestmove <legal>";
    }
    return lines;
}

ProcessResult talk(const std::string& input) {
    ProcessResult r = run_process(engine_path(), {}, input, 120s);
    EXPECT_FALSE(r.timed_out) << input;
    EXPECT_EQ(r.exit_code, 0) << input;
    EXPECT_EQ(r.err, "") << input;
    return r;
}

// Protocol lines of a run whose every search is on the start position.
std::vector<std::string> from_start(const std::string& input) {
    return with_checked_moves(protocol_lines(talk(input).out), Game());
}

using Lines = std::vector<std::string>;

}  // namespace

TEST(UciGo, DepthLimitedSearches) {
    const ProcessResult r = talk("position startpos\ngo depth 1\nwait\nposition startpos\ngo depth 1\nwait\n");
    const Lines lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), 10u) << r.out;
    // A fresh table holds only the root entry after depth 1.
    EXPECT_EQ(lines[0], "info depth 1");
    EXPECT_TRUE(starts_with(lines[1], "info score cp "));
    EXPECT_EQ(lines[2], "info nodes 1");
    ASSERT_TRUE(starts_with(lines[4], "bestmove "));
    const std::string best = lines[4].substr(9);
    EXPECT_TRUE(is_legal(Game(), best));
    EXPECT_EQ(lines[3], "info pv " + best + " ");
    // The second run reads the stored result back: the same move and score.
    EXPECT_EQ(lines[5], "info depth 1");
    EXPECT_EQ(lines[6], lines[1]);
    EXPECT_EQ(lines[9], lines[4]);
}

TEST(UciGo, DeepeningAndTheKeptTable) {
    // Depths 1, 2, 3 in order; the table survives "position", so the next
    // search of the start position resumes at depth 3 and stops there.
    const Lines lines =
        lines_of(talk("position startpos\ngo depth 3\nwait\nposition startpos\ngo depth 1\nwait\n").out);
    Lines depths;
    for (const std::string& line : lines)
        if (starts_with(line, "info depth ")) depths.push_back(line);
        else if (starts_with(line, "bestmove ")) depths.push_back("bestmove");
    EXPECT_EQ(depths, (Lines{"info depth 1", "info depth 2", "info depth 3", "bestmove", "info depth 3", "bestmove"}));
    // "ucinewgame" empties the table: back to depth 1 and a single entry.
    const Lines fresh =
        lines_of(talk("position startpos\ngo depth 3\nwait\nucinewgame\nposition startpos\ngo depth 1\nwait\n").out);
    ASSERT_GE(fresh.size(), 5u);
    EXPECT_EQ(fresh[fresh.size() - 5], "info depth 1");
    EXPECT_EQ(fresh[fresh.size() - 3], "info nodes 1");
}

TEST(UciGo, InfoTimeAndBudgets) {
    struct Case {
        std::vector<std::string> moves;  // from the start position
        std::string go;
        Lines expected;  // protocol lines, "bestmove <legal>" once checked
    };
    const Lines legal = {"bestmove <legal>"};
    const auto timed = [&](const char* info) { return Lines{info, "bestmove <legal>"}; };
    const std::vector<Case> cases = {
        {{}, "go wtime 60000 btime 60000 winc 1000 binc 1000", timed("info time 2045")},
        {{}, "go wtime 10000 btime 10000 winc 0 binc 0", timed("info time 45")},
        {{}, "go movetime 1000", timed("info time 995")},
        {{}, "go movetime 3", timed("info time 0")},
        {{}, "go movetime 500 depth 2", timed("info time 495")},
        {{}, "go depth 3", legal},
        {{}, "go depth 0", legal},
        {{}, "go wtime 60000 btime 60000 winc 1000 binc 1000 depth 2", timed("info time 2045")},
        // Without increments the clock still applies (sudden death).
        {{}, "go wtime 60000 btime 60000", timed("info time 1045")},
        {{}, "go wtime 60000 btime 1 winc 100", timed("info time 1145")},
        // Black to move uses Black's clock.
        {{"e2e4"}, "go wtime 1000 btime 20000", timed("info time 245")},
        {{"e2e4"}, "go wtime 100000 btime 10000 winc 5000 binc 0", timed("info time 45")},
        // Little time left: a quarter of share and increment, less 5 ms,
        // where that is more than the plain budget (share and increment
        // below 200 ms); never less as the clock grows.
        {{}, "go wtime 5000 btime 5000 winc 0 binc 0", timed("info time 20")},
        {{}, "go wtime 2000 btime 2000 winc 20 binc 20", timed("info time 10")},
        {{}, "go wtime 7500 btime 7500", timed("info time 32")},
        {{}, "go wtime 7750 btime 7750", timed("info time 33")},
        {{}, "go wtime 1000 btime 1000 winc 140 binc 140", timed("info time 35")},
        {{}, "go wtime 100 btime 100 winc 0 binc 0", timed("info time 0")},
        {{}, "go wtime 0 btime 0", timed("info time 0")},
        // A clock or move time below zero has run out: an answer at once.
        {{}, "go wtime -1 btime -1", timed("info time 0")},
        {{"e2e4"}, "go wtime 60000 btime -1 winc 1000 binc 1000", timed("info time 0")},
        {{}, "go movetime -5", timed("info time 0")},
        // Unrecognised parameters and their values are ignored.
        {{}, "go ponder movestogo 30 nodes 100 mate 2 searchmoves e2e4 movetime 200", timed("info time 195")},
    };
    for (const Case& c : cases) {
        std::string position = "position startpos";
        if (!c.moves.empty()) position += " moves";
        for (const std::string& m : c.moves) position += " " + m;
        const ProcessResult r = talk(position + "\n" + c.go + "\nwait\n");
        EXPECT_EQ(with_checked_moves(protocol_lines(r.out), game_after("", c.moves)), c.expected) << c.go;
    }
}

TEST(UciGo, WaitRefusesASearchWithoutLimits) {
    // No time and no depth limit: "wait" would block for ever, so it answers
    // with an error line and the search goes on until "stop".
    for (const char* go : {"go", "go infinite", "go movetime 1000 infinite", "go depth 300",
                           "go wtime 60000 wtime x btime 60000 winc 0 binc 0", "go btime 60000 binc 1000",
                           "go winc 1000 binc 1000", "go movetime -5x", "go wtime 60000 btime 60000 infinite"}) {
        EXPECT_EQ(from_start(std::string("position startpos\n") + go + "\nwait\nstop\n"),
                  (Lines{UNBOUNDED_WAIT, "bestmove <legal>"}))
            << go;
    }
}

TEST(UciGo, HugeFixedTime) {
    EXPECT_EQ(from_start("position startpos\ngo movetime 18446744073709551615\nisready\nstop\n"),
              (Lines{"info time 18446744073709551610", "readyok", "bestmove <legal>"}));
    // One more does not fit in 64 bits: no time limit at all.
    EXPECT_EQ(from_start("position startpos\ngo movetime 18446744073709551616\nwait\nstop\n"),
              (Lines{UNBOUNDED_WAIT, "bestmove <legal>"}));
}

TEST(UciGo, StopAndIsreadyDuringASearch) {
    EXPECT_EQ(from_start("position startpos\ngo infinite\nisready\nstop\nisready\n"),
              (Lines{"readyok", "bestmove <legal>", "readyok"}));
    // "stop" right after "go" still answers with a legal move.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(from_start("ucinewgame\nposition startpos\ngo\nstop\nisready\n"),
                  (Lines{"bestmove <legal>", "readyok"}));
    // "stop" after the timer ended the search prints nothing more.
    EXPECT_EQ(from_start("position startpos\ngo movetime 20\nwait\nstop\nstop\nisready\n"),
              (Lines{"info time 15", "bestmove <legal>", "readyok"}));
}

TEST(UciGo, ReadyokNeverFallsInsideTheLinesOfAnIteration) {
    // "isready" sent over and over while a search runs: every answer comes
    // between iterations, never among the four lines of one.
    LiveEngine engine;
    engine.send("position fen r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1");
    engine.send("go depth 6");
    Lines lines;
    std::size_t asked = 0;
    while (std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return starts_with(l, "bestmove"); }) ==
           lines.end()) {
        ASSERT_LT(asked, 1000000u) << "no bestmove";
        engine.send("isready");
        ++asked;
        const Lines got = engine.read_until("readyok");
        ASSERT_FALSE(got.empty());
        lines.insert(lines.end(), got.begin(), got.end());
    }
    const std::string_view group[] = {"info depth ", "info score cp ", "info nodes ", "info pv "};
    std::size_t readyoks = 0, depths = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] == "readyok") ++readyoks;
        if (!starts_with(lines[i], group[0])) continue;
        ++depths;
        ASSERT_LT(i + 3, lines.size());
        for (std::size_t k = 1; k < 4; ++k) EXPECT_TRUE(starts_with(lines[i + k], group[k])) << lines[i + k];
    }
    EXPECT_EQ(readyoks, asked);
    EXPECT_EQ(depths, 6u);
    engine.send("quit");
    EXPECT_EQ(engine.finish(), 0);
}

TEST(UciGo, AlwaysALegalMoveWhenThereIsOne) {
    // A zero timer stops the search before its first iteration can complete
    // on an empty table; the answer is still a legal move.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(from_start("ucinewgame\nposition startpos\ngo movetime 0\nwait\n"),
                  (Lines{"info time 0", "bestmove <legal>"}));
        EXPECT_EQ(from_start("position startpos\ngo wtime 1 btime 1\nwait\n"),
                  (Lines{"info time 0", "bestmove <legal>"}));
    }
    // A single legal move ends even an unlimited search at once.
    EXPECT_EQ(protocol_lines(talk("position fen 7k/8/8/8/8/8/8/K5R1 b - - 0 1\ngo\nwait\n").out),
              (Lines{"bestmove h8h7"}));
}

TEST(UciGo, BestmoveNoneWithoutLegalMoves) {
    const std::string mate = "position fen 7k/6Q1/6K1/8/8/8/8/8 b - - 0 1\n";
    const std::string stalemate = "position fen 7k/5Q2/6K1/8/8/8/8/8 b - - 0 1\n";
    for (const std::string& position : {mate, stalemate}) {
        for (const char* go : {"go depth 3", "go", "go movetime 0", "go infinite"}) {
            const ProcessResult r = talk(position + go + "\nwait\nstop\nshow\n");
            Lines lines = protocol_lines(r.out);
            if (!lines.empty() && starts_with(lines.front(), "info time ")) lines.erase(lines.begin());
            // "go infinite" holds its result until "stop": "wait" refuses it.
            const bool held = std::string_view(go) == "go infinite";
            EXPECT_EQ(lines, held ? (Lines{UNBOUNDED_WAIT, "bestmove none", NO_GAME_TO_SHOW})
                                  : (Lines{"bestmove none", NO_GAME_TO_SHOW}))
                << position << go;
        }
    }
}

TEST(UciGo, CommandsDuringASearch) {
    // Refused while the search runs; the search consumes its game.
    EXPECT_EQ(
        from_start("position startpos\ngo infinite\nposition startpos\nshow\nd\ngo depth 1\nisready\nstop\n"
                   "show\ngo depth 1\n"),
        (Lines{REFUSAL, REFUSAL, REFUSAL, REFUSAL, "readyok", "bestmove <legal>", NO_GAME_TO_SHOW, NO_GAME_TO_PLAY}));
    // The refused "position" left the searched game alone: the search of
    // the first "position" answers for that position.
    EXPECT_EQ(with_checked_moves(
                  protocol_lines(talk("position startpos moves e2e4\ngo infinite\nposition startpos\nstop\n").out),
                  game_after("", {"e2e4"})),
              (Lines{REFUSAL, "bestmove <legal>"}));
    // "ucinewgame" stops the search and empties the game.
    EXPECT_EQ(from_start("position startpos\ngo infinite\nucinewgame\nshow\ngo\nisready\n"),
              (Lines{"bestmove <legal>", NO_GAME_TO_SHOW, NO_GAME_TO_PLAY, "readyok"}));
    // After a search that ended by itself, commands proceed.
    EXPECT_EQ(from_start("position startpos\ngo depth 2\nwait\nshow\nposition startpos\ngo depth 1\nwait\n"),
              (Lines{"bestmove <legal>", NO_GAME_TO_SHOW, "bestmove <legal>"}));
}

TEST(UciGo, LeavingWhileASearchRuns) {
    for (const char* input : {"position startpos\ngo infinite\nquit\n", "position startpos\ngo infinite\n",
                              "position startpos\ngo\nisready\nquit\nstop\n", "position startpos\ngo movetime 100000\n",
                              "position startpos\ngo depth 200\nquit\n"}) {
        const ProcessResult r = run_process(engine_path(), {}, input, 60s);
        EXPECT_FALSE(r.timed_out) << input;
        EXPECT_EQ(r.exit_code, 0) << input;
        EXPECT_EQ(r.err, "") << input;
        EXPECT_EQ(r.out.find("bestmove"), std::string::npos) << input;
    }
    // "wait" before the end lets the search finish first.
    EXPECT_EQ(from_start("position startpos\ngo depth 2\nwait\n"), (Lines{"bestmove <legal>"}));
    // A read failure during a search ends the program too.
    const ProcessResult r = run_process(engine_path(), {}, "position startpos\ngo infinite\n\xff\n", 60s);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "Error: Failed to read line from stdin\n\nCaused by:\n    stream did not contain valid UTF-8\n");
}

// "go infinite" as analysis GUIs use it: the engine may not print
// "bestmove" before "stop", even where the deepening returns on its own.
// Each case names a position where it does and how its last iteration is
// told: the first iteration whose score proves a mate (for either side, or a
// root without legal moves), or the iteration at a given depth (the only
// move ends after its first; a depth limit with "infinite" at that depth).
// The engine is driven line by line; no step depends on timing.
struct HeldCase {
    const char* name;
    std::string position;
    std::string go;
    std::optional<unsigned> last_depth;  // none: the first mate score ends it
    std::string bestmove;                // "<legal>" for any legal move of the position
};

std::vector<HeldCase> held_cases() {
    return {
        {"mate in one", "position fen k7/8/1K6/8/8/8/8/7Q w - - 0 1", "go infinite", std::nullopt, "<legal>"},
        {"only move", "position fen 7k/8/6K1/8/8/8/8/R7 b - - 0 1", "go infinite", 1, "bestmove h8g8"},
        {"checkmated side", "position fen 7k/6Q1/6K1/8/8/8/8/8 b - - 0 1", "go infinite", std::nullopt,
         "bestmove none"},
        {"stalemated side", "position fen 7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", "go infinite", std::nullopt,
         "bestmove none"},
        {"depth limit", "position startpos", "go infinite depth 2", 2, "<legal>"},
    };
}

// Reads the progress lines of a "go infinite" up to the "info pv" line of
// the iteration that ends its deepening; none of them may be "bestmove".
void read_to_last_iteration(LiveEngine& engine, const HeldCase& c) {
    while (true) {
        const Lines group = engine.read_until("info pv ");
        ASSERT_EQ(group.size(), 4u) << c.name;
        for (const std::string& line : group) ASSERT_FALSE(starts_with(line, "bestmove")) << c.name;
        ASSERT_TRUE(starts_with(group[0], "info depth ") && starts_with(group[1], "info score cp ")) << c.name;
        const unsigned depth = static_cast<unsigned>(std::stoul(group[0].substr(11)));
        const auto score = static_cast<std::int16_t>(std::stoi(group[1].substr(14)));
        if (c.last_depth ? depth >= *c.last_depth : korvane::is_proven_mate(score)) return;
    }
}

// Sets up the case's position and "go" and reads up to its last iteration:
// from here on the search holds its result.
void start_held_search(LiveEngine& engine, const HeldCase& c) {
    engine.send(c.position);
    engine.send(c.go);
    read_to_last_iteration(engine, c);
}

void expect_held_bestmove(const std::string& line, const HeldCase& c) {
    if (c.bestmove != "<legal>") {
        EXPECT_EQ(line, c.bestmove) << c.name;
        return;
    }
    ASSERT_TRUE(starts_with(line, "bestmove ")) << c.name << ": " << line;
    Game game = c.position == "position startpos" ? Game() : Game::new_(c.position.substr(13)).value();
    EXPECT_TRUE(is_legal(game, line.substr(9))) << c.name << ": " << line;
}

// "stop" and "ucinewgame" both release a held result: before either, the
// search counts as running; after it, exactly one "bestmove" has come and the
// search has consumed its game as any search does.
TEST(UciGo, StopAndUcinewgameReleaseAHeldSearch) {
    for (const char* releaser : {"stop", "ucinewgame"}) {
        for (const HeldCase& c : held_cases()) {
            const std::string name = std::string(c.name) + " (" + releaser + ")";
            LiveEngine engine;
            start_held_search(engine, c);
            // The deepening has returned; the search still counts as running.
            engine.send("isready");
            EXPECT_EQ(engine.read_until("readyok"), (Lines{"readyok"})) << name;
            for (const char* refused : {"position startpos", "go depth 1", "show", "d"}) {
                engine.send(refused);
                EXPECT_EQ(engine.read_until("error: "), (Lines{REFUSAL})) << name << ": " << refused;
            }
            engine.send("wait");
            EXPECT_EQ(engine.read_until("error: "), (Lines{UNBOUNDED_WAIT})) << name;
            engine.send("isready");
            EXPECT_EQ(engine.read_until("readyok"), (Lines{"readyok"})) << name;
            engine.send(releaser);
            engine.send("isready");
            const Lines after = engine.read_until("readyok");
            ASSERT_EQ(after.size(), 2u) << name;
            expect_held_bestmove(after[0], c);
            engine.send("stop");
            engine.send("show");
            EXPECT_EQ(engine.read_until("error: "), (Lines{NO_GAME_TO_SHOW})) << name;
            engine.send("quit");
            EXPECT_EQ(engine.finish(), 0) << name;
        }
    }
}

TEST(UciGo, QuitAndEndOfInputDuringAHeldSearch) {
    for (const bool quit : {true, false}) {
        for (const HeldCase& c : held_cases()) {
            LiveEngine engine;
            start_held_search(engine, c);
            engine.send("isready");
            EXPECT_EQ(engine.read_until("readyok"), (Lines{"readyok"})) << c.name;
            // The program ends at once, without a "bestmove".
            if (quit) engine.send("quit");
            EXPECT_EQ(engine.finish(), 0) << c.name;
            Lines rest;
            while (const std::optional<std::string> line = engine.read_line(10s)) rest.push_back(*line);
            EXPECT_EQ(rest, Lines{}) << c.name << (quit ? " quit" : " end of input");
        }
    }
}

// A front end plays a game: it answers every "bestmove" at once with the next
// "position" and "go", under several kinds of limits. Every "go" must get a
// legal move and nothing may be refused.
TEST(UciGo, FrontEndPlaysAGame) {
    const char* limits[] = {
        "go wtime 10000 btime 10000 winc 100 binc 100",
        "go wtime 300 btime 300",
        "go movetime 1",
        "go wtime 2000 btime 2000 winc 50 binc 50",
        "go depth 2",
        "go movetime 30",
        "go wtime 9000 btime 9000",
        "go wtime 0 btime 0 winc 0 binc 0",
    };
    LiveEngine engine;
    engine.send("uci");
    EXPECT_EQ(engine.read_until("uciok").back(), "uciok");
    engine.send("isready");
    EXPECT_EQ(engine.read_until("readyok"), (Lines{"readyok"}));
    engine.send("ucinewgame");

    Game game;
    std::string moves;
    for (int ply = 0; ply < 60; ++ply) {
        MoveList legal;
        Game probe = game;
        probe.get_moves(legal, true);
        if (legal.empty()) break;
        engine.send("position startpos" + (moves.empty() ? std::string() : " moves" + moves));
        engine.send(limits[ply % std::size(limits)]);
        const Lines lines = engine.read_until("bestmove ");
        for (const std::string& line : lines) {
            EXPECT_FALSE(starts_with(line, "error")) << line << " at ply " << ply;
            EXPECT_TRUE(starts_with(line, "info ") || starts_with(line, "bestmove ")) << line;
        }
        ASSERT_FALSE(lines.empty());
        const std::string best = lines.back().substr(std::min<std::size_t>(lines.back().size(), 9));
        ASSERT_TRUE(is_legal(game, best)) << lines.back() << " at ply " << ply;
        game.push_history(Move::from_uci_notation(best, game).value());
        moves += " " + best;
        if (game.state_count() > 390) break;
    }
    engine.send("isready");
    EXPECT_EQ(engine.read_until("readyok"), (Lines{"readyok"}));
    engine.send("quit");
    EXPECT_EQ(engine.finish(), 0);
}
