#pragma once

// Every line the engine writes in the UCI protocol, formatted in this one
// place: the identification, "readyok", the progress lines of an iteration,
// "info time", "bestmove" and the "error: " lines of the command loop. The
// loop, the search thread of "go" and self-play print through here; each
// line is written whole (util/output.hpp).
//
// Two modes choose the formatter of the progress, "info time" and error
// lines; everything else is the same in both. The default mode writes the
// engine's own four progress lines per iteration. The front-end mode
// ("korvane gui") writes the one line per iteration that graphical front
// ends read: depth, score (a proven mate as "mate N"), visited nodes, nps,
// time since "go", hashfull and the line, in one record; it writes no
// "info time" line and writes errors as "info string error: ...", which
// front ends log instead of misreading.

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chess/move.hpp"
#include "search/search.hpp"

namespace korvane {

enum class UciMode : std::uint8_t { Default, Gui };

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

// The score field of the front-end mode, from the side to move's view:
// "score mate N" for a proven mate (|score| >= PROVEN_MATE_BOUND), N =
// ceil((32668 - |score|) / 2) moves, at least 1, negative when the side to
// move is mated; "score mate 0" for a checkmated root and "score cp 0" for
// a stalemated one (both searched as -32767); "score cp S" otherwise. The
// mates seen only by the depth-1 or quiescence search (a king capture,
// 29,000 to 30,768 from the winner's view) stay "cp" scores of the right
// sign: no front end shows them as a mate, and deeper iterations prove or
// refute them.
[[nodiscard]] std::string gui_score(std::int16_t score, RootKind root);

// The one progress line of the front-end mode: "info depth D score ...
// nodes N nps R time T hashfull H pv m1 m2 ..." (with "multipv K" after
// the depth in a search for several lines) with the moves in UCI
// notation separated by single spaces, no space at the end, and no "pv"
// field when the line is empty. N is the iterations' visited nodes, T the
// whole milliseconds of `elapsed` (the time since "go"), R = N / elapsed
// (0 when no time has passed), H the table's entries per mille of its
// largest size. Empty for a root with a single legal move: that iteration
// is not searched (score 0, no nodes), a front end would show a false 0.00,
// and the move needs no analysis; "bestmove" follows at once.
[[nodiscard]] std::optional<std::string> gui_iteration_line(const IterationReport& iteration,
                                                            std::chrono::microseconds elapsed);

// "info time " and the thinking time in whole milliseconds.
[[nodiscard]] std::string info_time_line(std::uint64_t millis);

// "bestmove " and the move in UCI notation, or "bestmove none".
[[nodiscard]] std::string bestmove_line(std::optional<Move> move);
// The same with " ponder " and the expected reply after a move.
[[nodiscard]] std::string bestmove_line(std::optional<Move> move, Move ponder);

// The front-end mode's "multipv K " field of the K-th line of a search for
// several; empty for a search of one line (`line` 0).
[[nodiscard]] std::string multipv_field(std::uint8_t line);

// "error: " and the message: a failed or refused command, the loop goes on.
// In the front-end mode every non-empty line of the message is an "info
// string" line, the first "info string error: " and the message's first
// line (a FEN error carries its causes on further lines).
[[nodiscard]] std::string error_line(std::string_view message, UciMode mode = UciMode::Default);

// The identification lines in one write.
void print_identification();
// The same with the option lines (options.hpp) between "id author" and
// "uciok", for the front-end mode.
void print_identification(const std::vector<std::string>& options);

// The four lines of an iteration in one write, so that no other thread's
// line (a "readyok" of the command loop) falls between them. The sink the
// search thread of "go" and self-play hand to the deepening.
void print_iteration(const IterationReport& iteration);

// The sink that prints the iterations of one "go" in `mode`; created when
// the "go" arrives, which the front-end mode's times count from.
[[nodiscard]] IterationSink iteration_printer(UciMode mode);

// The thinking time of a "go" with a time limit, in the default mode as
// "info time " and the milliseconds; the front-end mode prints nothing (a
// front end reads "time" as the time spent).
void print_thinking_time(std::uint64_t millis, UciMode mode);

// A failed or refused command's error line in `mode`.
void print_error(std::string_view message, UciMode mode);

}  // namespace korvane
