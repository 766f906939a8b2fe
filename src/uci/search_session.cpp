// The search session: the shared record, the flag of the running search and
// its thread, driven by the command loop's "go", "stop", "wait",
// "ucinewgame", "position" and "show".

#include "uci/search_session.hpp"

#include <memory>
#include <string_view>
#include <utility>

#include "platform/memory_limits.hpp"
#include "uci/commands.hpp"
#include "uci/protocol.hpp"

namespace korvane {

namespace {

constexpr std::string_view REFUSAL = "search is still running, enter 'stop' to stop it";

}  // namespace

SearchSession::SearchSession(UciMode mode)
    : data_(std::make_shared<DataMutex>()), search_is_running_(make_search_flag(false)), mode_(mode) {
    if (mode_ == UciMode::Gui) hash_sizes_ = korvane::hash_sizes(process_memory_limits());
}

SearchSession::~SearchSession() {
    if (search_thread_ && search_thread_->thread.joinable()) search_thread_->thread.detach();
}

bool SearchSession::running() const { return search_is_running_->load(FLAG_LOAD); }

// Before the loop touches the record again this makes sure the thread of an
// ended search has taken the lock, printed its "bestmove" and emptied the
// game; otherwise a search stopped before its thread got the lock (a timer
// of 0 ms) could meet a game replaced or emptied under it.
void SearchSession::finish_ended_search() {
    if (!search_thread_) return;
    if (search_thread_->thread.joinable()) search_thread_->thread.join();
    search_thread_.reset();
}

void SearchSession::clear_search_flag() {
    search_is_running_->store(false, FLAG_STORE);
    if (search_thread_ && search_thread_->hold) search_thread_->hold->release();
}

Status SearchSession::start(WordCursor& terms) {
    if (running()) return Error(std::string(REFUSAL));
    finish_ended_search();
    search_is_running_ = make_search_flag(false);
    Result<SearchHandle> started = command_go(data_, terms, search_is_running_, mode_, options_);
    if (!started) return started.error();
    // A handle stored before belongs to a thread already waited for.
    search_thread_ = std::move(started.value());
    return {};
}

void SearchSession::stop() {
    clear_search_flag();
    finish_ended_search();
}

Status SearchSession::wait() {
    // A search with neither a time nor a depth limit, and every "go
    // infinite" (which holds its result until "stop"), only ends through
    // "stop", which the loop could not read while it waits: "wait" then
    // refuses with an error line instead of blocking for ever. Once such a
    // search has ended by itself (its flag is clear), "wait" waits as usual.
    if (search_thread_ && !search_thread_->bounded && running())
        return Error("the search has no time or depth limit, enter 'stop' to stop it");
    if (search_thread_) {
        finish_ended_search();
        search_is_running_->store(false, FLAG_STORE);
    }
    return {};
}

Status SearchSession::new_game() {
    if (running()) {
        if (!search_thread_) return Error("There should a search thread running");
        clear_search_flag();
    }
    finish_ended_search();
    const std::lock_guard<std::mutex> lock(data_->mutex);
    command_ucinewgame(data_->data);
    return {};
}

void SearchSession::ponder_hit() {
    if (!search_thread_ || !search_thread_->pondering || !running()) return;
    SearchHandle& search = *search_thread_;
    search.pondering = false;
    search.bounded = search.bounded_after_ponderhit;
    // The clock of the "go" line counts from now. A timer the system
    // refuses leaves no clock: the search answers at once instead, as at
    // "stop", so that the front end's clock is not run down.
    if (search.time_after_ponderhit)
        if (Status timer = start_timer(*search.time_after_ponderhit, search_is_running_); !timer) {
            print_error(timer.error().message, mode_);
            clear_search_flag();
        }
    if (search.hold) search.hold->ponder_hit();
}

Result<IdleData> SearchSession::idle_data() {
    if (running()) return Error(std::string(REFUSAL));
    finish_ended_search();
    return IdleData{std::unique_lock<std::mutex>(data_->mutex), data_->data};
}

}  // namespace korvane
