#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "chess/game.hpp"
#include "util/error.hpp"
#include "util/words.hpp"

namespace korvane {

// Number of move paths of `depth` plies from the game's position, counted
// on the game's own legal move lists (Game::get_moves), so that known counts
// check the very rules the search plays by: every ply but the last plays
// each legal move with push and takes it back with pop; the last ply counts
// the legal list, whose moves are generated and tested for legality but not
// played. Depth 0 counts the one empty path. The game is changed during the
// call and restored (in the endgame phase a king may come back rescored, as
// get_moves leaves it). Nothing is allocated.
[[nodiscard]] std::uint64_t perft(Game& game, std::uint8_t depth);

// Counts perft at `depth` - 1 after each move of `first_moves` (legal moves
// of `game`; `depth` at least 1) and hands the counts to `report` as
// (index into `first_moves`, count), in the order of `first_moves`, each as
// soon as it and all those before it are known.
//
// From depth 3 on the work is split over `threads` threads below the root,
// for balance: every (first move, reply) pair is one work item, numbered in
// list order; each thread counts on its own copy of the game, takes the next
// item from a shared counter and writes the item's count to a slot of its
// own, and the counts of a first move are summed in item order. The counts
// are therefore the same for every thread count. Where fewer threads can be
// started (an address-space or process limit), the items are shared among
// those that could; where none could, the calling thread counts them. The
// threads allocate nothing while they count. Depths 1 and 2 are counted on the calling
// thread. The game is only read.
void perft_split(const Game& game, std::span<const Move> first_moves, std::uint8_t depth, unsigned threads,
                 const std::function<void(std::size_t, std::uint64_t)>& report);

// The largest thread count the perft mode takes.
inline constexpr unsigned MAX_PERFT_THREADS = 256;

// The perft mode's thread count from the value of KORVANE_THREADS: when it
// is unset (`setting` empty), `hardware` (the machine's hardware threads; 1
// when that is 0, meaning unknown); otherwise the setting read as digits with
// an optional leading '+', which must be 1 to MAX_PERFT_THREADS. Anything else
// (an empty text, letters, a sign '-', 0, 257) gives nothing.
[[nodiscard]] std::optional<unsigned> perft_thread_count(std::optional<std::string_view> setting, unsigned hardware);

// The "perft" command-line mode: depth, then a FEN text (start position when
// missing or unreadable), then moves to play first. Prints one count per
// legal first move (sorted by move text), an empty line and the total. The
// counting runs on the threads that KORVANE_THREADS asks for (by default
// one per hardware thread); the output does not depend on their number.
// Fails, before counting, on a bad KORVANE_THREADS, a depth of 0, a move
// that is not legal where it is played, and more moves than the game record
// holds with room for the counting.
[[nodiscard]] Status run_perft_mode(WordCursor& args);

}  // namespace korvane
