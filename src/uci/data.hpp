#pragma once

// The record shared by the UCI command loop and the search thread, and the
// handlers that work on it.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "chess/game.hpp"
#include "search/table.hpp"
#include "util/error.hpp"
#include "util/timer.hpp"
#include "util/words.hpp"

namespace korvane {

// The game the next "go" searches and the transposition table. Lives for the
// whole command loop; the table is created once and only ever emptied.
struct Data {
    std::optional<Game> current_game;
    TranspositionTable cache;

    // The game and the table together, both changeable (the search thread
    // hands both to the search).
    [[nodiscard]] std::pair<std::optional<Game>&, TranspositionTable&> mut_refs() { return {current_game, cache}; }
};

// `Data` behind its mutex, the only lock of the front end. Shared between
// the loop and whichever search thread exists.
struct DataMutex {
    std::mutex mutex;
    Data data;
};

using SharedData = std::shared_ptr<DataMutex>;
// "position startpos|fen ... [moves ...]".
[[nodiscard]] Status command_position(Data& data, WordCursor& terms);
// Empties the table (keeping its room) and the current game.
void command_ucinewgame(Data& data);
// Prints the current game's display block.
[[nodiscard]] Status command_show(const Data& data);

// ---- "go" -------------------------------------------------------------

struct GoLimits {
    std::optional<std::uint64_t> wtime;
    std::optional<std::uint64_t> btime;
    std::optional<std::uint64_t> winc;
    std::optional<std::uint64_t> binc;
    std::optional<std::uint8_t> depth;
    std::optional<std::uint64_t> move_time;
    bool infinite = false;
};

[[nodiscard]] GoLimits parse_go_limits(WordCursor& terms);

// The thinking time in milliseconds for `player` to move under `limits`,
// before the 5 ms safety margin; empty when no time limit applies.
// "infinite" is not looked at here.
[[nodiscard]] std::optional<std::uint64_t> thinking_time(const GoLimits& limits, Player player);

// A started search: its thread, and whether it is bound to end without a
// "stop" (it has a time or depth limit, or its position has at most one
// legal move).
struct SearchHandle {
    std::thread thread;
    bool bounded = false;
};

// Starts the search of the current game in a thread of its own (and a timer
// thread when a time limit applies). `search_is_running` is the fresh flag of
// this "go", holding false.
[[nodiscard]] Result<SearchHandle> command_go(const SharedData& data_mutex, WordCursor& terms,
                                              const SearchFlag& search_is_running);

}  // namespace korvane
