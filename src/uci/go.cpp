// "go": the search limits, the thinking time, and the search and timer
// threads.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

#include "search/search.hpp"
#include "tools/args.hpp"
#include "uci/data.hpp"
#include "util/output.hpp"

namespace korvane {

namespace {

constexpr std::uint64_t SAFETY_MARGIN_MS = 5;
constexpr std::uint64_t CLOCK_RESERVE_MS = 150;

[[noreturn]] void fatal(const char* message) {
    std::fprintf(stderr, "%s\n", message);
    std::fflush(stderr);
    std::abort();
}

// The term after a keyword is always consumed as its value; a missing or
// unreadable value leaves the parameter empty.
std::optional<std::uint64_t> read_value(Terms& terms, std::uint64_t max) {
    const std::optional<std::string_view> text = terms.next();
    if (!text) return std::nullopt;
    return parse_unsigned(*text, max);
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// The timer sleeps in slices and gives up as soon as it sees its flag
// already cleared (its search ended by itself or was stopped), so an old
// timer does not linger for the rest of a long fixed time. It never clears
// the flag before `millis` have passed. Durations beyond the range of the
// clock (over thirty years) never fire.
void run_timer(std::uint64_t millis, SearchFlag flag) {
    using Clock = std::chrono::steady_clock;
    constexpr std::uint64_t NEVER_MS = 1'000'000'000'000;
    constexpr auto SLICE = std::chrono::milliseconds(50);
    if (millis >= NEVER_MS) {
        while (flag->load(FLAG_LOAD)) std::this_thread::sleep_for(SLICE);
        return;
    }
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(millis);
    while (true) {
        if (!flag->load(FLAG_LOAD)) return;
        const Clock::time_point now = Clock::now();
        if (now >= deadline) break;
        std::this_thread::sleep_until(std::min(deadline, now + SLICE));
    }
    flag->store(false, FLAG_STORE);
}

// The move to answer when the deepening returned none although the position
// has legal moves (it was stopped before its first iteration completed): a
// front end would score "bestmove none" as a forfeit. get_fallback_move is
// a depth-1 root search bounded by work, so it answers within a few
// milliseconds even where the quiescence search explodes. It runs on the
// shared table like any other root search (the lock is held, and what it
// stores is an ordinary depth-1 result); a private table would cost an
// allocation for nothing.
std::optional<Move> move_of_unfinished_search(const Game& game, TranspositionTable& table) {
    return get_fallback_move(game, table);
}

// A position with no legal move or a single one ends the deepening after
// its first iteration, whatever the limits.
bool ends_at_once(Game game) {
    MoveList legal;
    game.get_moves(legal, true);
    return legal.size() <= 1;
}

void run_search(SharedData data_mutex, SearchFlag search_is_running, std::optional<std::uint8_t> depth) {
    const std::lock_guard<std::mutex> lock(data_mutex->mutex);
    const auto refs = data_mutex->data.mut_refs();
    std::optional<Game>& current_game = refs.first;
    TranspositionTable& cache = refs.second;
    if (!current_game) fatal("internal error: the search thread found no game to search");

    std::optional<Move> best = get_best_move_until_stop(*current_game, cache, *search_is_running, depth);
    if (!best) best = move_of_unfinished_search(*current_game, cache);

    // The flag is cleared before "bestmove" is printed, with the lock still
    // held: a front end that answers "bestmove" at once with "position" and
    // "go" is then never refused with "search is still running"; its
    // commands wait for the lock instead and proceed.
    search_is_running->store(false, FLAG_STORE);
    write_line(best ? "bestmove " + best->uci_notation() : std::string("bestmove none"));
    // Every search consumes its position.
    current_game.reset();
}

}  // namespace

GoLimits parse_go_limits(Terms& terms) {
    constexpr std::uint64_t U64 = std::numeric_limits<std::uint64_t>::max();
    GoLimits limits;
    while (const std::optional<std::string_view> term = terms.next()) {
        if (*term == "wtime") limits.wtime = read_value(terms, U64);
        else if (*term == "btime") limits.btime = read_value(terms, U64);
        else if (*term == "winc") limits.winc = read_value(terms, U64);
        else if (*term == "binc") limits.binc = read_value(terms, U64);
        else if (*term == "movetime") limits.move_time = read_value(terms, U64);
        else if (*term == "depth") {
            const std::optional<std::uint64_t> depth = read_value(terms, 255);
            limits.depth = depth ? std::optional<std::uint8_t>(static_cast<std::uint8_t>(*depth)) : std::nullopt;
        } else if (*term == "infinite") limits.infinite = true;
    }
    return limits;
}

std::optional<std::uint64_t> thinking_time(const GoLimits& limits, Player player) {
    if (limits.move_time) return limits.move_time;
    const std::optional<std::uint64_t>& own_time = player == Player::White ? limits.wtime : limits.btime;
    if (!own_time) return std::nullopt;
    // Front ends playing without increment (sudden death) send only "wtime"
    // and "btime"; the clock must still apply, so a missing increment of the
    // side to move counts as 0. The other side's clock is not needed.
    const std::uint64_t increment = (player == Player::White ? limits.winc : limits.binc).value_or(0);
    const auto share = static_cast<std::uint64_t>(static_cast<double>(*own_time) * 0.02);
    const std::uint64_t budget = saturating_add(share, increment);
    // An increment larger than what is left on the clock ("wtime 500 winc
    // 2000") would give a budget beyond the remaining time and lose on time:
    // no move takes more than half the remaining clock.
    if (budget > CLOCK_RESERVE_MS) return std::min(budget - CLOCK_RESERVE_MS, *own_time / 2);
    // Little time left (at most 150 ms of share and increment): the usual
    // reserve would leave nothing, so think for a quarter of that sum, and
    // never more than a quarter of the remaining clock. That is 0 to 37 ms,
    // and the depth-1 answer of an unfinished search covers the shortest.
    return std::min(budget, *own_time) / 4;
}

Result<SearchHandle> command_go(const SharedData& data_mutex, Terms& terms, const SearchFlag& search_is_running) {
    const std::lock_guard<std::mutex> lock(data_mutex->mutex);
    const std::optional<Game>& game = data_mutex->data.current_game;
    if (!game) return Error("No game to play, please set a position first");

    const GoLimits limits = parse_go_limits(terms);
    std::optional<std::uint64_t> time = thinking_time(limits, game->current_player);
    const bool timed = time && !limits.infinite;
    if (timed) {
        *time = *time > SAFETY_MARGIN_MS ? *time - SAFETY_MARGIN_MS : 0;
        write_line("info time " + std::to_string(*time));
    }

    // Set before the timer starts, so the timer's store of false always
    // comes after it, even for a zero duration.
    search_is_running->store(true, FLAG_STORE);
    if (timed) std::thread(run_timer, *time, search_is_running).detach();
    SearchHandle handle;
    handle.thread = std::thread(run_search, data_mutex, search_is_running, limits.depth);
    handle.bounded = timed || limits.depth.has_value() || ends_at_once(*game);
    return handle;
}

}  // namespace korvane
