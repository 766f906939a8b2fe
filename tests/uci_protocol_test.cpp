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
    };
    const std::vector<Case> cases = {
        {0, RootKind::Moves, "score cp 0"},
        {35, RootKind::Moves, "score cp 35"},
        {-120, RootKind::Moves, "score cp -120"},
        // Mates seen by the depth-1 and quiescence searches (a king capture):
        // large "cp" scores of the right sign, never a mate.
        {29765, RootKind::Moves, "score cp 29765"},
        {-29766, RootKind::Moves, "score cp -29766"},
        {30767, RootKind::Moves, "score cp 30767"},
        {-30766, RootKind::Moves, "score cp -30766"},
        {31767, RootKind::Moves, "score cp 31767"},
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
    for (const Case& c : cases) EXPECT_EQ(gui_score(static_cast<std::int16_t>(c.score), c.root), c.text) << c.score;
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
    // Time in whole milliseconds, nps from the microseconds; no time yet:
    // nps 0. hashfull per mille of the largest table, at most 1000.
    struct Case {
        std::uint64_t nodes;
        std::int64_t micros;
        std::size_t size, max;
        const char* counts;
    };
    const std::vector<Case> cases = {
        {1'000'000, 125'999, 500, 1000, "nodes 1000000 nps 7936570 time 125 hashfull 500"},
        {12, 0, 0, 0, "nodes 12 nps 0 time 0 hashfull 0"},
        {0, 40, 7, 7, "nodes 0 nps 0 time 0 hashfull 1000"},
        {5, 1'000'000, 999, 1000, "nodes 5 nps 5 time 1000 hashfull 999"},
        {5, -3, 2000, 1000, "nodes 5 nps 0 time 0 hashfull 1000"},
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
    EXPECT_EQ(gui_iteration_line({1, -32767, 1, {}, 0, 1000, RootKind::Checkmate}, microseconds(0)),
              "info depth 1 score mate 0 nodes 0 nps 0 time 0 hashfull 1");
    EXPECT_EQ(gui_iteration_line({2, -32767, 1, {}, 0, 1000, RootKind::Stalemate}, microseconds(0)),
              "info depth 2 score cp 0 nodes 0 nps 0 time 0 hashfull 1");

    // A single legal move is not searched: no line at all.
    Game only = game_of("k7/8/8/8/8/8/1r6/K7 w - - 0 1");
    IterationReport forced{1, 0, 0, {}, 0, 1000, RootKind::OnlyMove};
    forced.pv.push_back(legal_move(only, "a1b2"));
    EXPECT_EQ(gui_iteration_line(forced, microseconds(5)), std::nullopt);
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
