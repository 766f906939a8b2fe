#include "uci/protocol.hpp"

#include <algorithm>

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

std::string gui_score(std::int16_t score, RootKind root) {
    if (root == RootKind::Checkmate) return "score mate 0";
    if (root == RootKind::Stalemate) return "score cp 0";
    const int magnitude = score < 0 ? -static_cast<int>(score) : score;
    if (magnitude < PROVEN_MATE_BOUND) return "score cp " + std::to_string(score);
    // A proven mate scores MATE_FULL plus the mated side's ply distance from
    // the root, so the mate is 32668 - |score| plies away: half as many moves,
    // rounded up.
    const int moves = std::max(1, (-MATE_FULL - magnitude + 1) / 2);
    return "score mate " + std::to_string(score < 0 ? -moves : moves);
}

std::string multipv_field(std::uint8_t line) {
    return line == 0 ? std::string() : "multipv " + std::to_string(line) + ' ';
}

std::optional<std::string> gui_iteration_line(const IterationReport& iteration, std::chrono::microseconds elapsed) {
    if (iteration.root == RootKind::OnlyMove) return std::nullopt;
    const auto micros = static_cast<std::uint64_t>(std::max<std::int64_t>(elapsed.count(), 0));
    const std::uint64_t nps =
        micros == 0 ? 0 : static_cast<std::uint64_t>(static_cast<double>(iteration.nodes) * 1e6 / micros);
    const std::size_t hashfull =
        iteration.table_max == 0 ? 0 : std::min<std::size_t>(1000, iteration.table_size * 1000 / iteration.table_max);
    std::string line = "info depth " + std::to_string(iteration.depth) + ' ' + multipv_field(iteration.multipv) +
                       gui_score(iteration.score, iteration.root) + " nodes " + std::to_string(iteration.nodes) +
                       " nps " + std::to_string(nps) + " time " + std::to_string(micros / 1000) + " hashfull " +
                       std::to_string(hashfull);
    if (!iteration.pv.empty()) line += " pv";
    for (const Move m : iteration.pv) {
        line += ' ';
        line += m.uci_notation();
    }
    return line;
}

std::string info_time_line(std::uint64_t millis) { return "info time " + std::to_string(millis); }

std::string bestmove_line(std::optional<Move> move) {
    return move ? "bestmove " + move->uci_notation() : std::string("bestmove none");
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

IterationSink iteration_printer(UciMode mode) {
    if (mode == UciMode::Default) return print_iteration;
    const auto go_received = std::chrono::steady_clock::now();
    return [go_received](const IterationReport& iteration) {
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - go_received);
        if (const std::optional<std::string> line = gui_iteration_line(iteration, elapsed)) write_line(*line);
    };
}

void print_thinking_time(std::uint64_t millis, UciMode mode) {
    if (mode == UciMode::Default) write_line(info_time_line(millis));
}

void print_error(std::string_view message, UciMode mode) { write_line(error_line(message, mode)); }

}  // namespace korvane
