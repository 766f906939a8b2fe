#include "uci/protocol.hpp"

#include "korvane_version.hpp"
#include "util/output.hpp"

namespace korvane {

std::array<std::string, 3> identification_lines() {
    return {"id name Korvane " + std::string(KORVANE_VERSION) + " AB", "id author Pelmorin", "uciok"};
}

std::array<std::string, 4> iteration_lines(const IterationReport& iteration) {
    std::string pv = "info pv ";
    for (const Move m : iteration.pv) {
        pv += m.uci_notation();
        pv += ' ';
    }
    return {"info depth " + std::to_string(iteration.depth), "info score cp " + std::to_string(iteration.score),
            "info nodes " + std::to_string(iteration.table_size), std::move(pv)};
}

std::string info_time_line(std::uint64_t millis) { return "info time " + std::to_string(millis); }

std::string bestmove_line(std::optional<Move> move) {
    return move ? "bestmove " + move->uci_notation() : std::string("bestmove none");
}

std::string error_line(std::string_view message) { return "error: " + std::string(message); }

void print_identification() {
    const std::array<std::string, 3> lines = identification_lines();
    write_lines({lines[0], lines[1], lines[2]});
}

void print_iteration(const IterationReport& iteration) {
    const std::array<std::string, 4> lines = iteration_lines(iteration);
    write_lines({lines[0], lines[1], lines[2], lines[3]});
}

}  // namespace korvane
