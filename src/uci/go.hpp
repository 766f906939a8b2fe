#pragma once

// "go": the search limits of the command, the thinking time they
// give, and the search and timer threads it starts.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "chess/types.hpp"
#include "uci/options.hpp"
#include "uci/protocol.hpp"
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
    // Read in the front-end mode only (the default mode ignores these words
    // and their values): "nodes N", "mate N", "searchmoves m1 m2 ..." (the
    // words up to the next keyword, as given) and "ponder".
    std::optional<std::uint64_t> nodes;
    std::optional<std::uint64_t> mate;
    std::vector<std::string_view> search_moves;
    bool ponder = false;
};

// Reads the parameters after "go" in any order; the term after a keyword is
// always consumed as its value, and an unreadable value empties it. The
// front-end mode also reads the parameters above, and a "depth" of 256 or
// more as the largest depth (255) instead of an unreadable one.
[[nodiscard]] GoLimits parse_go_limits(WordCursor& terms, UciMode mode = UciMode::Default);

// The thinking time in milliseconds for `player` to move under `limits`,
// before the 5 ms safety margin; empty when no time limit applies.
// "infinite" is not looked at here. "movetime" gives its value. From the
// clock, with R the side to move's remaining time and S = floor(0.02 R) +
// its increment (0 when missing): min(floor(R / 2), max(S - 150, floor(S /
// 4))), with S - 150 taken as 0 below 150.
[[nodiscard]] std::optional<std::uint64_t> thinking_time(const GoLimits& limits, Player player);

// Where the search thread of a "go infinite" or a "go ponder" waits once
// its deepening has returned. The UCI protocol forbids "bestmove" before
// "stop" under "go infinite", and before "ponderhit" or "stop" under "go
// ponder", so that thread keeps its result and blocks on a condition
// variable (no polling, no CPU) until the loop has cleared the search's flag
// ("stop" or "ucinewgame") and released the hold, or "ponderhit" has ended
// the pondering of a search that is not infinite; then it prints "bestmove"
// as any search does. While it waits the flag stays set: the search counts
// as running.
class SearchHold {
public:
    // `infinite`: held until the flag is cleared; `pondering`: held until
    // then or until ponder_hit().
    SearchHold(bool infinite, bool pondering) : infinite_(infinite), pondering_(pondering) {}
    // The loop's side, called after it has stored false into the flag.
    void release();
    // "ponderhit": the pondering is over; a search that is not infinite is
    // no longer held.
    void ponder_hit();
    // The search thread's side: returns once `flag` reads false, or once
    // nothing holds the search any more.
    void wait_for_stop(const std::atomic<bool>& flag);

private:
    std::mutex mutex_;
    std::condition_variable released_;
    const bool infinite_;
    bool pondering_;
};

// A started search: its thread (none where the system refused one and the
// front-end mode answered at once, see go.cpp); whether it is bound to end
// without a "stop" (it has a time, depth, node or mate limit, or its
// position has at most one legal move, and it is no "go infinite" and not
// pondering); the hold of a "go infinite" or "go ponder" (empty otherwise);
// and for a "go ponder", whether it is still pondering, the thinking time
// that "ponderhit" starts (none without a time limit) and whether it is
// bounded after it.
struct SearchHandle {
    std::thread thread;
    bool bounded = false;
    std::shared_ptr<SearchHold> hold;
    bool pondering = false;
    std::optional<std::uint64_t> time_after_ponderhit;
    bool bounded_after_ponderhit = false;
};

// Starts the search of the current game in a thread of its own (and a timer
// thread when a time limit applies). `search_is_running` is the fresh flag of
// this "go", holding false; `mode` chooses how the search is reported and
// which parameters are read; `options` are the front-end mode's engine
// options (options.hpp). A thread the system refuses is an error in the
// default mode; the front-end mode reports it and answers "bestmove" at
// once (go.cpp).
[[nodiscard]] Result<SearchHandle> command_go(const SharedData& data_mutex, WordCursor& terms,
                                              const SearchFlag& search_is_running, UciMode mode = UciMode::Default,
                                              const EngineOptions& options = {});

}  // namespace korvane
