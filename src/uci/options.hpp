#pragma once

// The engine options of the front-end mode ("korvane gui"), listed after
// the identification in the standard form ("option name ... type ...") and
// set with "setoption name <name> [value <value>]":
//
//   Hash           spin    MB of the transposition table's cap; default the
//                          cap the engine takes by itself, 1 up to what the
//                          process may use
//   Clear Hash     button  empties the table, as "ucinewgame" does
//   MultiPV        spin    1 to 64, default 1: the best N root moves
//   Ponder         check   default false: "bestmove X ponder Y"
//   Move Overhead  spin    0 to 5000 ms, default 0: taken off every clock
//                          budget
//
// Names are matched without regard to case, as front ends expect. The
// default mode has none of this: no option lines, "setoption" ignored.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/memory_limits.hpp"
#include "util/words.hpp"

namespace korvane {

class SearchSession;

// What the options set for the searches to come.
struct EngineOptions {
    std::uint8_t multipv = 1;
    bool ponder = false;
    std::uint64_t move_overhead = 0;
};

inline constexpr std::uint64_t MAX_MOVE_OVERHEAD = 5000;
// A clock budget is never cut below this by the Move Overhead (nor raised
// to it: a smaller budget stays as it is).
inline constexpr std::uint64_t SMALLEST_THINK_MS = 10;

// The clock budget `millis` less the Move Overhead `overhead`, never below
// SMALLEST_THINK_MS (or the budget itself, when that is smaller).
[[nodiscard]] std::uint64_t less_overhead(std::uint64_t millis, std::uint64_t overhead);

// The Hash option's default and largest value, in MB (2^20 bytes at
// TranspositionTable::BYTES_PER_ENTRY an entry): the cap the table takes by
// itself (table_cap) and the cap of the memory rule alone
// (table_memory_cap), each at least 1.
struct HashSizes {
    std::size_t default_mb = 1;
    std::size_t max_mb = 1;
};
[[nodiscard]] HashSizes hash_sizes(const MemoryLimits& limits);

// The entries of a table of `mb` MB.
[[nodiscard]] std::size_t hash_entries(std::size_t mb);

// The option lines, in the order above.
[[nodiscard]] std::vector<std::string> option_lines(const HashSizes& hash);

// "setoption": reads the name and value from `terms` and applies them: the
// searches' options to `session.options()`, Hash and Clear Hash to its table
// (refused while a search runs, as "position" is). What it cannot take (no
// name, an unknown one, an unreadable value) gets one "info string" line
// saying what was ignored; a value out of range is brought into it, with a
// line saying so.
void command_setoption(SearchSession& session, WordCursor& terms);

}  // namespace korvane
