// The protocol's formatter: the exact text of every line the engine writes
// in the UCI protocol, from the records the loop and the search hand it.

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>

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
