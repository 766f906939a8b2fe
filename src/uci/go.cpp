// "go": the search limits, the thinking time, and the search and timer
// threads.

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "search/lines.hpp"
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

// The reply the search expects to `best`: the table's move for the
// position after it, when that is a legal move there (the table does not
// check that an entry is the position's own).
std::optional<Move> expected_reply(const Game& game, Move best, const TranspositionTable& table) {
    if (game.free_states() < 2) return std::nullopt;
    Game after = game.clone();
    after.push(best);
    const std::optional<TableEntry> entry = table.get(after.get_hash());
    if (!entry || !entry->pv) return std::nullopt;
    MoveList legal;
    after.get_moves(legal, true);
    if (std::find(legal.begin(), legal.end(), *entry->pv) == legal.end()) return std::nullopt;
    return entry->pv;
}

// The root moves named by "searchmoves", each checked against the game: one
// that is not a legal move gets an "info string" line and is left out.
std::vector<Move> read_search_moves(const Game& game, const std::vector<std::string_view>& texts) {
    std::vector<Move> moves;
    Game scratch = game.clone();
    for (const std::string_view text : texts) {
        const std::optional<Move> move = to_move(scratch, text);
        if (!move) {
            write_line("info string searchmoves: " + std::string(text) + " is not a legal move here, left out");
            continue;
        }
        if (std::find(moves.begin(), moves.end(), *move) == moves.end()) moves.push_back(*move);
    }
    if (!texts.empty() && moves.empty())
        write_line("info string searchmoves: no legal move given, searching all moves");
    return moves;
}

// What the search thread does beside the deepening of the default mode:
// the front-end mode's plan (several lines, chosen root moves, node and
// mate limits) and whether "bestmove" names the expected reply.
struct SearchPlan {
    DeepeningPlan deepening;
    bool ponder_reply = false;
    // "go infinite": the front-end mode's deepening does not end on a mate.
    bool infinite = false;
};

void run_search(SharedData data_mutex, SearchFlag search_is_running, const SearchPlan& plan,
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
    front_end.infinite = plan.infinite;
    front_end.pulse = printers.pulse;
    std::optional<Move> best =
        plan.deepening.needs_lines_search()
            ? get_best_lines_until_stop(*current_game, cache, *search_is_running, plan.deepening, printers.iterations)
            : get_best_move_until_stop(*current_game, cache, *search_is_running, plan.deepening.max_depth,
                                       printers.iterations, front_end);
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
    const std::optional<Move> reply =
        plan.ponder_reply && best ? expected_reply(*current_game, *best, cache) : std::nullopt;
    write_line(reply ? bestmove_line(best, *reply) : bestmove_line(best, mode));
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

void SearchHold::ponder_hit() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        pondering_ = false;
    }
    released_.notify_all();
}

void SearchHold::wait_for_stop(const std::atomic<bool>& flag) {
    std::unique_lock<std::mutex> lock(mutex_);
    released_.wait(lock, [&] { return !flag.load(FLAG_LOAD) || (!infinite_ && !pondering_); });
}

namespace {

bool is_go_keyword(std::string_view term) {
    return term == "wtime" || term == "btime" || term == "winc" || term == "binc" || term == "movestogo" ||
           term == "depth" || term == "nodes" || term == "mate" || term == "movetime" || term == "infinite" ||
           term == "ponder" || term == "searchmoves";
}

// The parameters only the front-end mode reads; false when `term` is none
// of them.
bool read_gui_parameter(std::string_view term, WordCursor& terms, GoLimits& limits) {
    constexpr std::uint64_t U64 = std::numeric_limits<std::uint64_t>::max();
    if (term == "nodes") limits.nodes = read_value(terms, U64);
    else if (term == "mate") limits.mate = read_value(terms, U64);
    else if (term == "ponder") limits.ponder = true;
    else if (term == "searchmoves") {
        limits.search_moves.clear();
        while (!terms.rest().empty() && !is_go_keyword(terms.rest().front()))
            limits.search_moves.push_back(*terms.next());
    } else if (term == "depth") {
        // Deeper than 255, however many digits, is as deep as the search
        // goes.
        std::string_view digits = terms.next().value_or("");
        if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
        const bool number =
            !digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
        limits.depth = number ? std::optional<std::uint8_t>(static_cast<std::uint8_t>(
                                    std::min<std::uint64_t>(parse_unsigned(digits, U64).value_or(255), 255)))
                              : std::nullopt;
    } else {
        return false;
    }
    return true;
}

}  // namespace

GoLimits parse_go_limits(WordCursor& terms, UciMode mode) {
    constexpr std::uint64_t U64 = std::numeric_limits<std::uint64_t>::max();
    GoLimits limits;
    while (const std::optional<std::string_view> term = terms.next()) {
        if (mode == UciMode::Gui && read_gui_parameter(*term, terms, limits)) continue;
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
                                UciMode mode, const EngineOptions& options) {
    // The front-end mode counts its times from here.
    SearchPrinters printers = search_printers(mode);
    const std::lock_guard<std::mutex> lock(data_mutex->mutex);
    const std::optional<Game>& game = data_mutex->data.current_game;
    if (!game) return Error("No game to play, please set a position first");

    const GoLimits limits = parse_go_limits(terms, mode);
    std::optional<std::uint64_t> time = thinking_time(limits, game->player());
    // The Move Overhead comes off a budget from the clock, not off a
    // "movetime" the front end chose itself.
    if (time && !limits.move_time && options.move_overhead != 0) *time = less_overhead(*time, options.move_overhead);
    const bool timed = time && !limits.infinite;
    if (timed) {
        *time = *time > SAFETY_MARGIN_MS ? *time - SAFETY_MARGIN_MS : 0;
        print_thinking_time(*time, mode);
    }

    SearchPlan plan;
    plan.deepening.max_depth = limits.depth;
    if (mode == UciMode::Gui) {
        plan.deepening.lines = options.multipv;
        plan.deepening.root_moves = read_search_moves(*game, limits.search_moves);
        plan.deepening.node_limit = limits.nodes;
        plan.deepening.mate_moves = limits.mate;
        plan.ponder_reply = options.ponder;
        plan.infinite = limits.infinite;
        plan.deepening.infinite = limits.infinite;
        plan.deepening.pulse = printers.pulse;
    }
    const bool limited =
        limits.depth.has_value() || limits.nodes.has_value() || limits.mate.has_value() || ends_at_once(*game, mode);

    // Set before the timer starts, so the timer's store of false always
    // comes after it, even for a zero duration. A pondering search starts
    // its timer at "ponderhit".
    search_is_running->store(true, FLAG_STORE);
    if (timed && !limits.ponder)
        if (Status timer = start_timer(*time, search_is_running); !timer)
            return search_not_started(timer.error(), data_mutex->data, search_is_running, mode);
    SearchHandle handle;
    // Every "go" with "infinite" holds, whatever else it has: a depth limit
    // still ends the deepening early, and its result is held all the same.
    // Such a search ends only through "stop" or "ucinewgame", so "wait"
    // refuses it like any search without a limit. A "go ponder" holds until
    // "ponderhit" or "stop".
    if (limits.infinite || limits.ponder) handle.hold = std::make_shared<SearchHold>(limits.infinite, limits.ponder);
    Result<std::thread> thread = start_thread("search", run_search, data_mutex, search_is_running, std::move(plan),
                                              handle.hold, std::move(printers), mode);
    if (!thread) return search_not_started(thread.error(), data_mutex->data, search_is_running, mode);
    handle.thread = std::move(thread.value());
    handle.bounded = !limits.infinite && !limits.ponder && (timed || limited);
    if (limits.ponder) {
        handle.pondering = true;
        if (timed) handle.time_after_ponderhit = time;
        handle.bounded_after_ponderhit = !limits.infinite && (timed || limited);
    }
    return handle;
}

}  // namespace korvane
