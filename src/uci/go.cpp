// "go": the search limits, the thinking time, and the search and timer
// threads.

#include <algorithm>
#include <limits>
#include <string>

#include "search/search.hpp"
#include "uci/go.hpp"
#include "uci/protocol.hpp"
#include "util/fatal.hpp"
#include "util/numbers.hpp"
#include "util/output.hpp"
#include "util/thread.hpp"
#include "util/timer.hpp"

namespace korvane {

namespace {

constexpr std::uint64_t SAFETY_MARGIN_MS = 5;
constexpr std::uint64_t CLOCK_RESERVE_MS = 150;

// The term after a keyword is always consumed as its value; a missing or
// unreadable value leaves the parameter empty. A clock or a move time that
// is a negative whole number ("wtime -1", sent by front ends once a clock has
// run out) counts as 0, so the engine answers at once instead of searching
// without a limit; any other unreadable value stays empty.
std::optional<std::uint64_t> read_value(WordCursor& terms, std::uint64_t max, bool negative_is_zero = false) {
    const std::optional<std::string_view> text = terms.next();
    if (!text) return std::nullopt;
    if (negative_is_zero && text->size() > 1 && text->front() == '-' &&
        std::all_of(text->begin() + 1, text->end(), [](char c) { return c >= '0' && c <= '9'; }))
        return 0;
    return parse_unsigned(*text, max);
}

// A position with no legal move, and in the default mode one with a single
// legal move, ends the deepening after its first iteration, whatever the
// limits. The front-end mode searches a single move like any other.
bool ends_at_once(Game game, UciMode mode) {
    MoveList legal;
    game.get_moves(legal, true);
    return legal.size() <= (mode == UciMode::Gui ? 0u : 1u);
}

void run_search(SharedData data_mutex, SearchFlag search_is_running, std::optional<std::uint8_t> depth,
                std::shared_ptr<SearchHold> hold, const SearchPrinters& printers, UciMode mode) {
    const std::lock_guard<std::mutex> lock(data_mutex->mutex);
    std::optional<Game>& current_game = data_mutex->data.current_game;
    TranspositionTable& cache = data_mutex->data.cache;
    if (!current_game) fatal("internal error: the search thread found no game to search");

    // The front-end mode's deepening: see FrontEndSearch. Under "go
    // infinite" it does not end on a mate (its result is held until "stop"
    // anyway), so the front end sees it deepen.
    FrontEndSearch front_end;
    front_end.enabled = mode == UciMode::Gui;
    front_end.infinite = hold != nullptr;
    front_end.pulse = printers.pulse;
    std::optional<Move> best =
        get_best_move_until_stop(*current_game, cache, *search_is_running, depth, printers.iterations, front_end);
    // Stopped before its first iteration completed, the deepening returns no
    // move although the position has legal moves, and a front end would score
    // "bestmove none" as a forfeit. get_fallback_move is a depth-1 root search
    // bounded by work, so it answers within a few milliseconds even where the
    // quiescence search explodes. It runs on the shared table like any other
    // root search (the lock is held, and what it stores is an ordinary depth-1
    // result); a private table would cost an allocation for nothing.
    if (!best) best = get_fallback_move(*current_game, cache).answer();
    // "go infinite": the deepening may have returned on its own (a decided
    // position, the depth limit, the depth cap); the result is held until
    // the loop clears the flag. A search already stopped does not wait.
    if (hold) hold->wait_for_stop(*search_is_running);

    // The flag is cleared before "bestmove" is printed, with the lock still
    // held: a front end that answers "bestmove" at once with "position" and
    // "go" is then never refused with "search is still running"; its
    // commands wait for the lock instead and proceed.
    search_is_running->store(false, FLAG_STORE);
    write_line(bestmove_line(best, mode));
    // Every search consumes its position.
    current_game.reset();
}

// A "go" whose timer or search thread the system refused (an address-space
// limit with no room for a thread's stack, a limit on processes). The flag
// is cleared again (a timer already started sees that and ends) and the
// engine goes on. What is answered:
// - the default mode: the error line only, like any failed command; the
//   game stays set up, so the same "go" can be sent again;
// - the front-end mode: "info string error: " and the reason, then at once
//   a "bestmove" from the quick depth-1 search of get_fallback_move, run
//   here under the lock, and the position is consumed as by any search. A
//   front end waits for "bestmove" after every "go" (its clock running, or
//   its analysis pane stuck) and reads no error line; a weak move answered
//   now is the conservative choice against a game lost on time or a client
//   that hangs. This holds for "go infinite" too: with no thread there is
//   nothing to hold until "stop".
Result<SearchHandle> search_not_started(const Error& error, Data& data, const SearchFlag& search_is_running,
                                        UciMode mode) {
    search_is_running->store(false, FLAG_STORE);
    if (mode == UciMode::Default) return error;
    print_error(error.message, mode);
    write_line(bestmove_line(get_fallback_move(*data.current_game, data.cache).answer(), mode));
    data.current_game.reset();
    // No thread: the session has nothing to wait for.
    SearchHandle none;
    none.bounded = true;
    return none;
}

}  // namespace

void SearchHold::release() {
    // Taking the mutex between the loop's store of false and the notice
    // closes the window in which the search thread has read the flag still
    // set but is not yet waiting: it either sees the cleared flag or is
    // woken.
    { const std::lock_guard<std::mutex> lock(mutex_); }
    released_.notify_all();
}

void SearchHold::wait_for_stop(const std::atomic<bool>& flag) {
    std::unique_lock<std::mutex> lock(mutex_);
    released_.wait(lock, [&] { return !flag.load(FLAG_LOAD); });
}

GoLimits parse_go_limits(WordCursor& terms) {
    constexpr std::uint64_t U64 = std::numeric_limits<std::uint64_t>::max();
    GoLimits limits;
    while (const std::optional<std::string_view> term = terms.next()) {
        if (*term == "wtime") limits.wtime = read_value(terms, U64, true);
        else if (*term == "btime") limits.btime = read_value(terms, U64, true);
        else if (*term == "winc") limits.winc = read_value(terms, U64);
        else if (*term == "binc") limits.binc = read_value(terms, U64);
        else if (*term == "movetime") limits.move_time = read_value(terms, U64, true);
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
    const std::uint64_t sum = saturating_add(share, increment);
    // The plain budget, share + increment - 150, is undefined where
    // that sum is 150 ms or less, and leaves almost nothing just above it.
    // The rule chosen: the larger of that and a quarter of the sum, so a
    // fast control still thinks (2 s + 20 ms: sum 60, 15 ms). The two meet
    // at a sum of 200 (50 ms each), where the plain rule takes over
    // unchanged ("wtime 10000" still gives 50, printed as 45); both parts
    // rise with the sum, so the budget never falls as the clock or the
    // increment grows and joins without a jump.
    const std::uint64_t reserved = sum > CLOCK_RESERVE_MS ? sum - CLOCK_RESERVE_MS : 0;
    // An increment larger than what is left on the clock ("wtime 500 winc
    // 2000") would give a budget beyond the remaining time and lose on time:
    // no move takes more than half the remaining clock.
    return std::min(*own_time / 2, std::max(reserved, sum / 4));
}

Result<SearchHandle> command_go(const SharedData& data_mutex, WordCursor& terms, const SearchFlag& search_is_running,
                                UciMode mode) {
    // The front-end mode counts its times from here.
    SearchPrinters printers = search_printers(mode);
    const std::lock_guard<std::mutex> lock(data_mutex->mutex);
    const std::optional<Game>& game = data_mutex->data.current_game;
    if (!game) return Error("No game to play, please set a position first");

    const GoLimits limits = parse_go_limits(terms);
    std::optional<std::uint64_t> time = thinking_time(limits, game->player());
    const bool timed = time && !limits.infinite;
    if (timed) {
        *time = *time > SAFETY_MARGIN_MS ? *time - SAFETY_MARGIN_MS : 0;
        print_thinking_time(*time, mode);
    }

    // Set before the timer starts, so the timer's store of false always
    // comes after it, even for a zero duration.
    search_is_running->store(true, FLAG_STORE);
    if (timed)
        if (Status timer = start_timer(*time, search_is_running); !timer)
            return search_not_started(timer.error(), data_mutex->data, search_is_running, mode);
    SearchHandle handle;
    // Every "go" with "infinite" holds, whatever else it has: a depth limit
    // still ends the deepening early, and its result is held all the same.
    // Such a search ends only through "stop" or "ucinewgame", so "wait"
    // refuses it like any search without a limit.
    if (limits.infinite) handle.hold = std::make_shared<SearchHold>();
    Result<std::thread> thread = start_thread("search", run_search, data_mutex, search_is_running, limits.depth,
                                              handle.hold, std::move(printers), mode);
    if (!thread) return search_not_started(thread.error(), data_mutex->data, search_is_running, mode);
    handle.thread = std::move(thread.value());
    handle.bounded = !limits.infinite && (timed || limits.depth.has_value() || ends_at_once(*game, mode));
    return handle;
}

}  // namespace korvane
