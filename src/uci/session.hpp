#pragma once

// The record shared by the UCI command loop and the search thread (`Data`),
// the mutex around it, and the stop flag of the running search
// (util/timer.hpp).

#include <memory>
#include <mutex>
#include <optional>

#include "chess/game.hpp"
#include "search/table.hpp"
#include "util/timer.hpp"

namespace korvane {

// The game the next "go" searches and the transposition table. Lives for the
// whole command loop; the table is created once and only ever emptied.
struct Data {
    std::optional<Game> current_game;
    TranspositionTable cache;
};

// `Data` behind its mutex, the only lock of the front end. Shared between
// the loop and whichever search thread exists.
struct DataMutex {
    std::mutex mutex;
    Data data;
};

using SharedData = std::shared_ptr<DataMutex>;

}  // namespace korvane
