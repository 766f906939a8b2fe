// The engine of the long-game test: the UCI command loop of this build, with
// games longer than the record holds played on instead of refused. Otherwise
// as the engine's own entry runs the loop.

#include <iostream>

#include "platform/process.hpp"
#include "uci/uci.hpp"
#include "util/output.hpp"

int main() {
    using namespace korvane;
    prepare_process();
    std::ios::sync_with_stdio(false);
    const Status status = uci_talk(UciMode::Default, LongGames::PlayOn);
    if (!status) write_error_line("Error: " + status.error().full_report());
    exit_after_output(status ? 0 : 1);
}
