#include "uci/protocol.hpp"

#include <algorithm>
#include <memory>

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

std::string gui_score(std::int16_t score, RootKind root, int material_edge) {
    if (root == RootKind::Checkmate) return "score mate 0";
    if (root == RootKind::Stalemate) return "score cp 0";
    const int magnitude = score < 0 ? -static_cast<int>(score) : score;
    if (magnitude < KING_CAPTURE_BOUND) return "score cp " + std::to_string(score);
    if (magnitude < PROVEN_MATE_BOUND) {
        const int winner_edge = score < 0 ? -material_edge : material_edge;
        const int shown = UNPROVEN_MATE_CP + std::max(0, winner_edge);
        return "score cp " + std::to_string(score < 0 ? -shown : shown);
    }
    // A proven mate scores MATE_FULL plus the mated side's ply distance from
    // the root, so the mate is 32668 - |score| plies away: half as many moves,
    // rounded up.
    const int moves = std::max(1, (-MATE_FULL - magnitude + 1) / 2);
    return "score mate " + std::to_string(score < 0 ? -moves : moves);
}

std::uint64_t gui_millis(std::chrono::microseconds elapsed) {
    const auto micros = static_cast<std::uint64_t>(std::max<std::int64_t>(elapsed.count(), 0));
    return std::max<std::uint64_t>(1, (micros + 999) / 1000);
}

namespace {

// " nodes N nps R time T hashfull H": the counts of both kinds of line.
std::string gui_counts(std::uint64_t nodes, std::chrono::microseconds elapsed, std::size_t table_size,
                       std::size_t table_max) {
    const std::uint64_t millis = gui_millis(elapsed);
    const auto nps = static_cast<std::uint64_t>(static_cast<double>(nodes) * 1000.0 / static_cast<double>(millis));
    const std::size_t hashfull = table_max == 0 ? 0 : std::min<std::size_t>(1000, table_size * 1000 / table_max);
    return " nodes " + std::to_string(nodes) + " nps " + std::to_string(nps) + " time " + std::to_string(millis) +
           " hashfull " + std::to_string(hashfull);
}

}  // namespace

std::string multipv_field(std::uint8_t line) {
    return line == 0 ? std::string() : "multipv " + std::to_string(line) + ' ';
}

std::string gui_iteration_line(const IterationReport& iteration, std::chrono::microseconds elapsed) {
    if (iteration.root == RootKind::Checkmate || iteration.root == RootKind::Stalemate)
        return "info depth 0 " + gui_score(iteration.score, iteration.root);
    std::string line = "info depth " + std::to_string(iteration.depth) + ' ' + multipv_field(iteration.multipv) +
                       gui_score(iteration.score, iteration.root, iteration.material_edge) +
                       gui_counts(iteration.nodes, elapsed, iteration.table_size, iteration.table_max);
    if (!iteration.pv.empty()) line += " pv";
    for (const Move m : iteration.pv) {
        line += ' ';
        line += m.uci_notation();
    }
    return line;
}

std::vector<std::string> gui_pulse_lines(const SearchPulse& pulse, std::chrono::microseconds elapsed,
                                         PulseMemory& memory) {
    std::vector<std::string> lines;
    const bool new_move =
        pulse.move_number != 0 && (pulse.move != memory.currmove || pulse.depth != memory.currmove_depth);
    if (new_move && elapsed >= CURRMOVE_FROM &&
        (!memory.currmove_at || elapsed - *memory.currmove_at >= CURRMOVE_GAP)) {
        lines.push_back("info depth " + std::to_string(pulse.depth) + " currmove " + pulse.move.uci_notation() +
                        " currmovenumber " + std::to_string(pulse.move_number));
        memory.currmove_at = elapsed;
        memory.currmove = pulse.move;
        memory.currmove_depth = pulse.depth;
    }
    if (elapsed - memory.counts_at >= COUNTS_GAP) {
        lines.push_back("info" + gui_counts(pulse.nodes, elapsed, pulse.table_size, pulse.table_max));
        memory.counts_at = elapsed;
    }
    return lines;
}

std::string info_time_line(std::uint64_t millis) { return "info time " + std::to_string(millis); }

std::string bestmove_line(std::optional<Move> move, UciMode mode) {
    if (move) return "bestmove " + move->uci_notation();
    return mode == UciMode::Gui ? "bestmove (none)" : "bestmove none";
}

std::string bestmove_line(std::optional<Move> move, Move ponder) {
    return move ? bestmove_line(move) + " ponder " + ponder.uci_notation() : bestmove_line(move);
}

std::string error_line(std::string_view message, UciMode mode) {
    if (mode == UciMode::Default) return "error: " + std::string(message);
    std::string lines;
    std::string_view prefix = "info string error: ";
    while (!message.empty()) {
        const std::size_t end = std::min(message.find('\n'), message.size());
        const std::string_view line = message.substr(0, end);
        message.remove_prefix(std::min(end + 1, message.size()));
        if (line.empty()) continue;
        if (!lines.empty()) lines += '\n';
        lines += prefix;
        lines += line;
        prefix = "info string ";
    }
    return lines.empty() ? std::string("info string error:") : lines;
}

void print_identification() {
    const std::array<std::string, 3> lines = identification_lines();
    write_lines({lines[0], lines[1], lines[2]});
}

void print_identification(const std::vector<std::string>& options) {
    const std::array<std::string, 3> lines = identification_lines();
    std::string text = lines[0] + '\n' + lines[1];
    for (const std::string& option : options) text += '\n' + option;
    text += '\n' + lines[2];
    write_line(text);
}

void print_iteration(const IterationReport& iteration) {
    const std::array<std::string, 4> lines = iteration_lines(iteration);
    write_lines({lines[0], lines[1], lines[2], lines[3]});
}

SearchPrinters search_printers(UciMode mode) {
    if (mode == UciMode::Default) return {print_iteration, {}};
    // The iteration lines and the pulse share what was printed when; both
    // are called on the search thread only.
    struct Printed {
        std::chrono::steady_clock::time_point go_received = std::chrono::steady_clock::now();
        PulseMemory memory;
        [[nodiscard]] std::chrono::microseconds elapsed() const {
            return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                                         go_received);
        }
    };
    const auto printed = std::make_shared<Printed>();
    SearchPrinters printers;
    printers.iterations = [printed](const IterationReport& iteration) {
        const std::chrono::microseconds elapsed = printed->elapsed();
        write_line(gui_iteration_line(iteration, elapsed));
        printed->memory.counts_at = elapsed;
    };
    printers.pulse = [printed](const SearchPulse& pulse) {
        for (const std::string& line : gui_pulse_lines(pulse, printed->elapsed(), printed->memory)) write_line(line);
    };
    return printers;
}

void print_thinking_time(std::uint64_t millis, UciMode mode) {
    if (mode == UciMode::Default) write_line(info_time_line(millis));
}

void print_error(std::string_view message, UciMode mode) { write_line(error_line(message, mode)); }

}  // namespace korvane
