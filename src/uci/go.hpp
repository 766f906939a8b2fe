#pragma once

// "go" (Part 4.3): the search limits of the command, the thinking time they
// give, and the search and timer threads it starts.

#include <cstdint>
#include <optional>
#include <thread>

#include "chess/types.hpp"
#include "uci/session.hpp"
#include "util/error.hpp"
#include "util/words.hpp"

namespace korvane {

// The search limits of one "go", each empty (or false) unless given.
struct GoLimits {
    std::optional<std::uint64_t> wtime;
    std::optional<std::uint64_t> btime;
    std::optional<std::uint64_t> winc;
    std::optional<std::uint64_t> binc;
    std::optional<std::uint8_t> depth;
    std::optional<std::uint64_t> move_time;
    bool infinite = false;
};

// Reads the parameters after "go" in any order; the term after a keyword is
// always consumed as its value, and an unreadable value empties it.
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
