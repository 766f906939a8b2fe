#pragma once

// The stop flag of a search and the one timer that clears it, used by the
// UCI "go" command and by self-play alike.

#include <atomic>
#include <cstdint>
#include <memory>

#include "util/error.hpp"

namespace korvane {

// True while a search may go on. Shared by the search, its timer and (in
// UCI use) the command loop, and made afresh for every search, so a timer
// left over from an earlier search can only clear its own, old flag.
using SearchFlag = std::shared_ptr<std::atomic<bool>>;

// The memory ordering of every flag access outside the search: a store is a
// release and every load an acquire, so what the storing thread did before
// (for the search thread: its last output) is visible to the thread that
// sees the flag change. Only single loads and stores are used, never a
// read-modify-write.
inline constexpr std::memory_order FLAG_STORE = std::memory_order_release;
inline constexpr std::memory_order FLAG_LOAD = std::memory_order_acquire;

[[nodiscard]] inline SearchFlag make_search_flag(bool value) { return std::make_shared<std::atomic<bool>>(value); }

// Starts a detached timer thread that stores false into `flag` once
// `millis` milliseconds have passed, never earlier. It sleeps in slices and
// gives up as soon as it sees its flag already cleared (its search ended by
// itself or was stopped), so an old timer does not linger for the rest of a
// long fixed time. Durations beyond the range of the clock (over thirty
// years) never fire. A thread the system refuses is an error ("could not
// start the timer thread: " and the reason); nothing is started then.
[[nodiscard]] Status start_timer(std::uint64_t millis, SearchFlag flag);

}  // namespace korvane
