// The handlers that set up, reset and show the game: "position",
// "ucinewgame", "show" / "d". They run with the `Data` lock held.

#include <string>

#include "search/search.hpp"
#include "uci/commands.hpp"
#include "util/output.hpp"

namespace korvane {

namespace {

// A new game starts with one state and every move adds one.
static_assert(MAX_STATES - MAX_POSITION_STATES >= SEARCH_STATE_RESERVE,
              "the search needs its room above every position");

Error invalid_move(std::string_view text) { return Error("Invalid move: " + std::string(text)); }

}  // namespace

Status command_position(Data& data, WordCursor& terms, LongGames long_games) {
    bool add_moves = false;
    const std::optional<std::string_view> kind = terms.next();
    if (kind == "startpos") {
        data.current_game = Game();
        // Only "moves" is looked for; any other word ends the command here.
        add_moves = terms.next() == "moves";
    } else if (kind == "fen") {
        std::string fen;
        while (const std::optional<std::string_view> term = terms.next()) {
            if (*term == "moves") {
                add_moves = true;
                break;
            }
            fen += *term;
            fen += ' ';
        }
        Result<Game> game = Game::new_(fen);
        if (!game) {
            data.current_game.reset();
            // The loop prints only an error's message, so the reader's causes
            // go into the message itself.
            return Error(game.error().context("Invalid FEN string").full_report());
        }
        data.current_game = std::move(game.value());
    } else {
        return Error("Invalid position command");
    }
    if (!add_moves) return {};

    Game& game = *data.current_game;
    while (const std::optional<std::string_view> move_str = terms.next()) {
        const std::optional<Move> move = to_move(game, *move_str);
        if (!move) {
            // A text that does not even read as a move empties the game; a
            // reading that is not legal keeps the moves played before it.
            if (!Move::from_uci_notation(*move_str, game)) data.current_game.reset();
            return invalid_move(*move_str);
        }
        game.push_history(*move);
        if (game.state_count() > MAX_POSITION_STATES) {
            if (long_games == LongGames::PlayOn) {
                // Dropped only once the limit is passed, so a game that fits
                // is set up exactly as the refusing rule sets it up, states
                // and all; each drop frees the whole reserve again.
                game.drop_recorded_states();
                continue;
            }
            data.current_game.reset();
            return Error("Game became too long, please try again");
        }
    }
    return {};
}

void command_ucinewgame(Data& data) {
    data.cache.clear();
    data.current_game.reset();
}

Status command_show(const Data& data) {
    if (!data.current_game) return Error("No game to show, please set a position first");
    write_line(data.current_game->display());
    return {};
}

}  // namespace korvane
