// The protocol's formatter: the exact text of every line the engine writes
// in the UCI protocol, from the records the loop and the search hand it.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "chess/game.hpp"
#include "support/chess_helpers.hpp"
#include "uci/protocol.hpp"

using namespace korvane;
using korvane::testing::game_of;
using korvane::testing::legal_move;

TEST(Protocol, IdentificationLines) {
    EXPECT_EQ(identification_lines(),
              (std::array<std::string, 3>{"id name Korvane 0.1.0 AB", "id author Pelmorin", "uciok"}));
    EXPECT_EQ(READYOK_LINE, "readyok");
}

TEST(Protocol, IterationLines) {
    Game start_position;
    IterationReport start{1, 50, 1, {}};
    start.pv.push_back(legal_move(start_position, "b1c3"));
    EXPECT_EQ(iteration_lines(start),
              (std::array<std::string, 4>{"info depth 1", "info score cp 50", "info nodes 1", "info pv b1c3 "}));

    // A mate score keeps its raw number and sign; every move of the line,
    // the last included, is followed by a space.
    Game game = game_of("k7/7p/1K6/8/8/8/8/3R4 b - - 0 1");
    IterationReport mated{4, -32666, 18446744073709551615u, {}};
    mated.pv.push_back(legal_move(game, "a8b8"));
    game.push(mated.pv[0]);
    mated.pv.push_back(legal_move(game, "d1d8"));
    EXPECT_EQ(iteration_lines(mated),
              (std::array<std::string, 4>{"info depth 4", "info score cp -32666", "info nodes 18446744073709551615",
                                          "info pv a8b8 d1d8 "}));

    // No legal move at the root: the pv line is the fixed text alone.
    const IterationReport none{255, -32767, 0, {}};
    EXPECT_EQ(iteration_lines(none),
              (std::array<std::string, 4>{"info depth 255", "info score cp -32767", "info nodes 0", "info pv "}));
}

TEST(Protocol, TimeBestmoveAndErrorLines) {
    EXPECT_EQ(info_time_line(0), "info time 0");
    EXPECT_EQ(info_time_line(2045), "info time 2045");
    EXPECT_EQ(bestmove_line(std::nullopt), "bestmove none");
    Game start;
    EXPECT_EQ(bestmove_line(legal_move(start, "e2e4")), "bestmove e2e4");
    // A finished game in the front-end mode: the form front ends read.
    EXPECT_EQ(bestmove_line(std::nullopt, UciMode::Gui), "bestmove (none)");
    EXPECT_EQ(bestmove_line(legal_move(start, "g1f3"), UciMode::Gui), "bestmove g1f3");
    Game promotion = game_of("8/4P3/8/8/8/8/8/k6K w - - 0 1");
    EXPECT_EQ(bestmove_line(legal_move(promotion, "e7e8q")), "bestmove e7e8q");
    EXPECT_EQ(error_line("No game to play, please set a position first"),
              "error: No game to play, please set a position first");
}

// ---------------------------------------------------------------------------
// The front-end mode ("korvane gui")

TEST(GuiProtocol, ScoreField) {
    struct Case {
        int score;
        RootKind root;
        const char* text;
        int material_edge = 0;
    };
    const std::vector<Case> cases = {
        {0, RootKind::Moves, "score cp 0"},
        {35, RootKind::Moves, "score cp 35"},
        {-120, RootKind::Moves, "score cp -120"},
        {28999, RootKind::Moves, "score cp 28999", 500},
        {-28999, RootKind::Moves, "score cp -28999", 500},
        // Mates seen only by the depth-1 and quiescence searches (a king
        // capture): decisive but finite, 20 pawns plus the winner's material
        // edge, never a mate.
        {29000, RootKind::Moves, "score cp 2000"},
        {29765, RootKind::Moves, "score cp 2000"},
        {-29766, RootKind::Moves, "score cp -2000"},
        {30767, RootKind::Moves, "score cp 2900", 900},
        {30767, RootKind::Moves, "score cp 2000", -300},
        {-30766, RootKind::Moves, "score cp -2500", -500},
        {-30766, RootKind::Moves, "score cp -2000", 100},
        {31767, RootKind::Moves, "score cp 2000"},
        {-31767, RootKind::Moves, "score cp -2000"},
        // Proven mates: ceil((32668 - |score|) / 2) moves, negative when mated.
        {32667, RootKind::Moves, "score mate 1"},
        {32666, RootKind::Moves, "score mate 1"},
        {32665, RootKind::Moves, "score mate 2"},
        {32663, RootKind::Moves, "score mate 3"},
        {-32666, RootKind::Moves, "score mate -1"},
        {-32664, RootKind::Moves, "score mate -2"},
        {-32663, RootKind::Moves, "score mate -3"},
        {31768, RootKind::Moves, "score mate 450"},
        {-31768, RootKind::Moves, "score mate -450"},
        {-31769, RootKind::Moves, "score mate -450"},
        // Beyond the encoding (a root score of an old entry): at least 1.
        {32767, RootKind::Moves, "score mate 1"},
        {-32767, RootKind::Moves, "score mate -1"},
        // A root without a legal move.
        {-32767, RootKind::Checkmate, "score mate 0"},
        {-32767, RootKind::Stalemate, "score cp 0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(gui_score(static_cast<std::int16_t>(c.score), c.root, c.material_edge), c.text) << c.score;
}

TEST(GuiProtocol, OneLinePerIteration) {
    using std::chrono::microseconds;
    Game start_position;
    IterationReport start{3, 50, 21, {}, 448, 40'000'000, RootKind::Moves};
    start.pv.push_back(legal_move(start_position, "b1c3"));
    start_position.push(start.pv[0]);
    start.pv.push_back(legal_move(start_position, "b8c6"));
    EXPECT_EQ(gui_iteration_line(start, microseconds(2'000)),
              "info depth 3 score cp 50 nodes 448 nps 224000 time 2 hashfull 0 pv b1c3 b8c6");
    // Time in milliseconds rounded up, at least 1 (front ends drop a line
    // with "time 0"); nps from the nodes and that time. hashfull per mille
    // of the largest table, at most 1000.
    struct Case {
        std::uint64_t nodes;
        std::int64_t micros;
        std::size_t size, max;
        const char* counts;
    };
    const std::vector<Case> cases = {
        {1'000'000, 125'999, 500, 1000, "nodes 1000000 nps 7936507 time 126 hashfull 500"},
        {1'000'000, 125'000, 500, 1000, "nodes 1000000 nps 8000000 time 125 hashfull 500"},
        {1'000'000, 125'001, 500, 1000, "nodes 1000000 nps 7936507 time 126 hashfull 500"},
        {12, 0, 0, 0, "nodes 12 nps 12000 time 1 hashfull 0"},
        {1, 40, 7, 7, "nodes 1 nps 1000 time 1 hashfull 1000"},
        {5, 1'000'000, 999, 1000, "nodes 5 nps 5 time 1000 hashfull 999"},
        {5, -3, 2000, 1000, "nodes 5 nps 5000 time 1 hashfull 1000"},
    };
    for (const Case& c : cases) {
        const IterationReport r{1, -7, c.size, {}, c.nodes, c.max, RootKind::Moves};
        EXPECT_EQ(gui_iteration_line(r, microseconds(c.micros)), "info depth 1 score cp -7 " + std::string(c.counts));
    }

    // A proven mate; an empty line has no "pv" field and no trailing space.
    Game game = game_of("k7/7p/1K6/8/8/8/8/3R4 b - - 0 1");
    IterationReport mated{4, -32666, 18, {}, 300, 1000, RootKind::Moves};
    mated.pv.push_back(legal_move(game, "a8b8"));
    game.push(mated.pv[0]);
    mated.pv.push_back(legal_move(game, "d1d8"));
    EXPECT_EQ(gui_iteration_line(mated, microseconds(1000)),
              "info depth 4 score mate -1 nodes 300 nps 300000 time 1 hashfull 18 pv a8b8 d1d8");
    // A root without a legal move: a finished game, no search, no counts.
    EXPECT_EQ(gui_iteration_line({1, -32767, 1, {}, 1, 1000, RootKind::Checkmate}, microseconds(0)),
              "info depth 0 score mate 0");
    EXPECT_EQ(gui_iteration_line({2, -32767, 1, {}, 1, 1000, RootKind::Stalemate}, microseconds(900)),
              "info depth 0 score cp 0");

    // An unproven king capture, with the root's material edge.
    IterationReport capture{6, -29760, 40, {}, 9000, 1000, RootKind::Moves};
    capture.material_edge = -400;
    EXPECT_EQ(gui_iteration_line(capture, microseconds(3'000)),
              "info depth 6 score cp -2400 nodes 9000 nps 3000000 time 3 hashfull 40");
}

TEST(GuiProtocol, LinesDuringAnIteration) {
    // A run's pulses in order, each with the time since "go" in
    // milliseconds, and the lines each prints: the counts once a second
    // after the last line with counts; the root move from the third second
    // on, when it changes (a new move or a new depth), at most every 250 ms.
    Game game;
    const Move e2e4 = legal_move(game, "e2e4"), d2d4 = legal_move(game, "d2d4"), g1f3 = legal_move(game, "g1f3");
    struct Step {
        int millis;
        std::uint8_t depth;
        Move move;
        std::size_t number;
        std::vector<std::string> lines;
    };
    const std::vector<Step> steps = {
        {1, 1, e2e4, 1, {}},
        {999, 9, e2e4, 1, {}},
        {1000, 9, e2e4, 1, {"info nodes 1000 nps 1000 time 1000 hashfull 2"}},
        {1500, 9, d2d4, 2, {}},
        {2000, 9, d2d4, 2, {"info nodes 2000 nps 1000 time 2000 hashfull 2"}},
        {2999, 9, g1f3, 3, {}},
        {3000,
         9,
         g1f3,
         3,
         {"info depth 9 currmove g1f3 currmovenumber 3", "info nodes 3000 nps 1000 time 3000 hashfull 2"}},
        {3100, 9, e2e4, 4, {}},
        {3249, 9, e2e4, 4, {}},
        {3250, 9, e2e4, 4, {"info depth 9 currmove e2e4 currmovenumber 4"}},
        {3300, 9, e2e4, 4, {}},
        {4000,
         10,
         e2e4,
         1,
         {"info depth 10 currmove e2e4 currmovenumber 1", "info nodes 4000 nps 1000 time 4000 hashfull 2"}},
        {4700, 10, e2e4, 0, {}},  // between two root moves: no move to show
    };
    PulseMemory memory;
    for (const Step& step : steps) {
        const SearchPulse pulse{step.depth, step.move, step.number, static_cast<std::uint64_t>(step.millis),
                                2'000,      1'000'000};
        EXPECT_EQ(gui_pulse_lines(pulse, std::chrono::milliseconds(step.millis), memory), step.lines) << step.millis;
    }
    // An iteration's line counts as a line with counts: a second from it.
    memory.counts_at = std::chrono::milliseconds(4500);
    const SearchPulse pulse{10, e2e4, 1, 7, 0, 1};
    EXPECT_TRUE(gui_pulse_lines(pulse, std::chrono::milliseconds(5499), memory).empty());
    EXPECT_EQ(gui_pulse_lines(pulse, std::chrono::microseconds(5'500'001), memory),
              std::vector<std::string>{"info nodes 7 nps 1 time 5501 hashfull 0"});
}

TEST(GuiProtocol, ErrorLinesAreInfoStrings) {
    struct Case {
        const char* message;
        const char* gui;
    };
    const std::vector<Case> cases = {
        {"No game to play, please set a position first",
         "info string error: No game to play, please set a position first"},
        {"search is still running, enter 'stop' to stop it",
         "info string error: search is still running, enter 'stop' to stop it"},
        // A FEN error's causes: one "info string" line each, no empty line.
        {"Invalid FEN string\n\nCaused by:\n    Invalid piece",
         "info string error: Invalid FEN string\ninfo string Caused by:\ninfo string     Invalid piece"},
        {"", "info string error:"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(error_line(c.message, UciMode::Gui), c.gui);
        EXPECT_EQ(error_line(c.message, UciMode::Default), "error: " + std::string(c.message));
    }
}
