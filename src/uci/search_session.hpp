#pragma once

// The life of the search thread as the command loop sees it: the shared
// record, the stop flag of the running search and the handle of its thread.
// The loop only dispatches its commands; starting a search ("go"), stopping
// it ("stop"), waiting for it ("wait"), releasing it and emptying the record
// ("ucinewgame") and handing the record to a command that needs it with no
// search running ("position", "show") are done here.
//
// The session has two states, told by the flag: idle and searching. "go"
// moves it to searching; the timer, the search thread at its end, "stop",
// "wait" and "ucinewgame" clear the flag. Before anything touches the record
// after a search, that search's thread is waited for: it has then printed
// its "bestmove" and emptied the game.

#include <mutex>
#include <optional>

#include "uci/go.hpp"
#include "uci/options.hpp"
#include "uci/session.hpp"
#include "util/error.hpp"
#include "util/timer.hpp"
#include "util/words.hpp"

namespace korvane {

// The shared record, locked, for one command that runs with no search
// running. The lock is released when this goes.
struct IdleData {
    std::unique_lock<std::mutex> lock;
    Data& data;
};

class SearchSession {
public:
    // The record (no game; the table with its reserved room), no search.
    // `mode`: how the searches it starts report their progress.
    explicit SearchSession(UciMode mode = UciMode::Default);
    SearchSession(const SearchSession&) = delete;
    SearchSession& operator=(const SearchSession&) = delete;
    // Leaving the loop: a search still running is neither stopped nor
    // waited for; it goes on until the process ends.
    ~SearchSession();

    // Whether a search counts as running: its flag is set. A "go infinite"
    // that holds its result until "stop" counts as running.
    [[nodiscard]] bool running() const;

    // "go": refused while a search runs. Otherwise the ended search's thread
    // is waited for, the flag is replaced by a fresh one (a timer left over
    // from an earlier search can only clear its own, old flag) and
    // command_go starts the search.
    [[nodiscard]] Status start(WordCursor& terms);
    // "stop": clears the flag, releases a held result, and waits for the
    // search thread, which prints its "bestmove" before it ends.
    void stop();
    // "wait": waits for the search thread, then clears the flag. A search
    // that only "stop" can end is refused instead (see search_session.cpp).
    [[nodiscard]] Status wait();
    // "ucinewgame": stops any search and waits for its thread, then empties
    // the table and the game. Its one error (a flag set with no thread) is
    // an internal inconsistency that ends the loop.
    [[nodiscard]] Status new_game();
    // The record for "position" or "show": refused while a search runs;
    // otherwise the ended search's thread is waited for and the record is
    // locked.
    [[nodiscard]] Result<IdleData> idle_data();
    // "ponderhit": a search started with "go ponder" and still pondering
    // goes on as the timed search of its "go" line, its timer started now;
    // one whose deepening has already returned answers at once (unless it
    // is infinite too). Anything else is ignored.
    void ponder_hit();

    // The front-end mode's engine options for the searches to come, and
    // the Hash option's sizes on this machine (options.hpp).
    [[nodiscard]] EngineOptions& options() { return options_; }
    [[nodiscard]] const HashSizes& hash_sizes() const { return hash_sizes_; }

private:
    // Waits for a search thread whose flag is already false.
    void finish_ended_search();
    // Clears the running search's flag and wakes a held "go infinite".
    void clear_search_flag();

    SharedData data_;
    std::optional<SearchHandle> search_thread_;
    SearchFlag search_is_running_;
    UciMode mode_;
    EngineOptions options_;
    HashSizes hash_sizes_;
};

}  // namespace korvane
