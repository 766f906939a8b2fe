#pragma once

// Small helpers shared by the chess and search tests.

#include <gtest/gtest.h>

#include <string_view>

#include "chess/game.hpp"

namespace korvane::testing {

// The game of a FEN text that must read; a failure is reported and the start
// position stands in.
inline Game game_of(std::string_view fen) {
    Result<Game> r = Game::new_(fen);
    EXPECT_TRUE(r.ok()) << fen << ": " << (r.ok() ? "" : r.error().message);
    return r.ok() ? std::move(r.value()) : Game();
}

// The legal move of the game whose UCI text is `uci`; a failure is reported
// when there is none.
inline Move legal_move(Game& game, std::string_view uci) {
    MoveList moves;
    game.get_moves(moves, true);
    for (const Move m : moves)
        if (m.uci_notation() == uci) return m;
    ADD_FAILURE() << "no legal move " << uci << " in " << game.fen();
    return NO_MOVE;
}

}  // namespace korvane::testing
