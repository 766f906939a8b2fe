#pragma once

// Small helpers shared by the chess and search tests.

#include <gtest/gtest.h>

#include <string_view>

#include "chess/game.hpp"
#include "search/table.hpp"

namespace korvane::testing {

constexpr PieceCode W(PieceType t) { return make_code(t, Player::White); }
constexpr PieceCode B(PieceType t) { return make_code(t, Player::Black); }

// Square index from algebraic text, e.g. sq("e4") == 28.
constexpr int sq(const char* s) { return (s[1] - '1') * 8 + (s[0] - 'a'); }

inline TableEntry entry(std::int16_t score, std::optional<Move> pv, std::uint8_t depth, NodeType flag) {
    TableEntry e;
    e.score = score;
    e.pv = pv;
    e.depth = depth;
    e.flag = flag;
    return e;
}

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
    if (const std::optional<Move> m = to_move(game, uci)) return *m;
    ADD_FAILURE() << "no legal move " << uci << " in " << game.fen();
    return NO_MOVE;
}

// Whether `text` is the UCI text of a legal move of the game, written as the
// engine writes it.
inline bool is_legal(Game game, std::string_view text) {
    const std::optional<Move> m = to_move(game, text);
    return m && m->uci_notation() == text;
}

}  // namespace korvane::testing
