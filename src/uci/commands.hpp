#pragma once

// The handlers that set up, reset and show the game. They run on
// the locked `Data`, and only while no search runs.

#include "uci/session.hpp"
#include "util/error.hpp"
#include "util/words.hpp"

namespace korvane {

// What "position" does with a game longer than the record holds: more
// states than MAX_POSITION_STATES.
enum class LongGames {
    // Refuses it with "Game became too long, please try again" and empties
    // the game: the command loop's own behaviour.
    Refuse,
    // Plays it on: whenever the record fills up, the states of the moves
    // already recorded are dropped (Game::drop_recorded_states). Those moves
    // are never taken back, so the game, its score and hash and everything
    // a search reads of it are exactly those of a record large enough for
    // the whole game. For front ends, which lose on time at the refusal.
    PlayOn,
};

// The most states a game set up by "position" may hold: all but the 113
// that the record keeps free for the search's own moves. 399 in a record of
// 512 states, so a "position" carries at most 398 moves after the position
// it sets up (a build with a larger record, KORVANE_MAX_STATES, more).
inline constexpr std::size_t MAX_POSITION_STATES = MAX_STATES - 113;

// "position startpos|fen ... [moves ...]".
[[nodiscard]] Status command_position(Data& data, WordCursor& terms, LongGames long_games = LongGames::Refuse);
// Empties the table (keeping its room) and the current game.
void command_ucinewgame(Data& data);
// Prints the current game's display block.
[[nodiscard]] Status command_show(const Data& data);

}  // namespace korvane
