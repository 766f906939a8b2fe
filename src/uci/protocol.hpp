#pragma once

// Every line the engine writes in the UCI protocol, formatted in this one
// place: the identification, "readyok", the progress lines of an iteration,
// "info time", "bestmove" and the "error: " lines of the command loop. The
// loop, the search thread of "go" and self-play print through here; each
// line is written whole (util/output.hpp).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "chess/move.hpp"
#include "search/search.hpp"

namespace korvane {

// The answer to "uci": "id name Korvane <version> AB", "id author Pelmorin",
// "uciok". There are no option lines.
[[nodiscard]] std::array<std::string, 3> identification_lines();

inline constexpr std::string_view READYOK_LINE = "readyok";

// The progress lines of one completed iteration: "info depth " and the
// depth, "info score cp " and the score (mate scores too, as their raw
// number), "info nodes " and the number of table entries, and "info pv "
// followed by each move of the principal variation in UCI notation, every
// one of them followed by a space ("info pv " alone when it is empty).
[[nodiscard]] std::array<std::string, 4> iteration_lines(const IterationReport& iteration);

// "info time " and the thinking time in whole milliseconds.
[[nodiscard]] std::string info_time_line(std::uint64_t millis);

// "bestmove " and the move in UCI notation, or "bestmove none".
[[nodiscard]] std::string bestmove_line(std::optional<Move> move);

// "error: " and the message: a failed or refused command, the loop goes on.
[[nodiscard]] std::string error_line(std::string_view message);

// The identification lines in one write.
void print_identification();

// The four lines of an iteration in one write, so that no other thread's
// line (a "readyok" of the command loop) falls between them. The sink the
// search thread of "go" and self-play hand to the deepening.
void print_iteration(const IterationReport& iteration);

}  // namespace korvane
