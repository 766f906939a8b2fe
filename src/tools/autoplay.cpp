#include "tools/autoplay.hpp"

#include <string>

#include "search/search.hpp"
#include "uci/protocol.hpp"
#include "util/output.hpp"
#include "util/timer.hpp"

namespace korvane {

Status autoplay(std::uint64_t millis) {
    Game game;
    TranspositionTable cache;
    while (true) {
        write_line(game.get_pgn());
        write_line(game.display());

        // No draw rule ends a self-play game, so a long ending could fill the
        // game record; stop while the next search still has all the room it
        // may need.
        if (game.free_states() <= SEARCH_STATE_RESERVE) {
            write_line("Game stopped after " + std::to_string(game.get_move_stack().size()) +
                       " moves: the game record is full");
            return {};
        }

        // The flag is shared with this move's timer, which may outlive the
        // search; each move gets its own, so an old timer never stops a new
        // search.
        const SearchFlag search_is_running = make_search_flag(true);
        if (Status timer = start_timer(millis, search_is_running); !timer) return timer;

        const std::optional<Move> next_move =
            get_best_move_until_stop(game, cache, *search_is_running, std::nullopt, print_iteration);
        if (!next_move) return {};
        game.push_history(*next_move);
    }
}

}  // namespace korvane
