#pragma once

// The moves of a list, or of a game's side to move, as UCI text: the form
// the tests compare move lists in.

#include <string>
#include <vector>

#include "chess/game.hpp"

namespace korvane::testing {

// The moves in list order.
inline std::vector<std::string> move_texts(const MoveList& moves) {
    std::vector<std::string> out;
    for (const Move m : moves) out.push_back(m.uci_notation());
    return out;
}

// The legal moves of the side to move (pseudo-legal ones with `verify_king`
// false), in generation order.
inline std::vector<std::string> move_texts(Game& game, bool verify_king = true) {
    MoveList moves;
    game.get_moves(moves, verify_king);
    return move_texts(moves);
}

}  // namespace korvane::testing
