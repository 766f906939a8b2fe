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
// time since "go", hashfull and the line, in one record, and during a long
// iteration a line of counts about once a second and the root move being
// searched; it writes no "info time" line, "bestmove (none)" for a finished
// game, and errors as "info string error: ...", which front ends log
// instead of misreading.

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
// a stalemated one (both searched as -32767); "score cp S" otherwise.
//
// The mates seen only by the depth-1 or quiescence search (a king capture
// the shallow searches foresee, KING_CAPTURE_BOUND to PROVEN_MATE_BOUND - 1
// from the winner's view) are no proof of a mate, and printed as they are
// they would read as some 300 pawns. They are shown as a decisive but finite
// score instead: UNPROVEN_MATE_CP plus the winner's material edge
// (`material_edge`, the root's edge for the side to move, counted only when
// it favours the winner), with the winner's sign. So a front end draws a
// clear advantage of 20 pawns or more, growing with the material, that
// deeper iterations turn into a mate or refute.
inline constexpr int UNPROVEN_MATE_CP = 2000;
[[nodiscard]] std::string gui_score(std::int16_t score, RootKind root, int material_edge = 0);

// The milliseconds since "go" as the front-end mode prints them: rounded
// up, and at least 1 (a search has run by the time any line is printed).
[[nodiscard]] std::uint64_t gui_millis(std::chrono::microseconds elapsed);

// The one progress line of the front-end mode: "info depth D score ...
// nodes N nps R time T hashfull H pv m1 m2 ..." (with "multipv K" after
// the depth in a search for several lines) with the moves in UCI
// notation separated by single spaces, no space at the end, and no "pv"
// field when the line is empty. N is the run's visited nodes (the root
// counted, so never 0), T = gui_millis(`elapsed`), `elapsed` being the
// time since "go", R = N * 1000 / T, H the table's entries per mille of its
// largest size. A root without a legal move is not searched and has no
// line: "info depth 0 score mate 0" when it is checkmated, "info depth 0
// score cp 0" when stalemated.
[[nodiscard]] std::string gui_iteration_line(const IterationReport& iteration, std::chrono::microseconds elapsed);

// What the front-end mode has printed during a run, for gui_pulse_lines.
struct PulseMemory {
    // Time since "go" of the last line with counts (an iteration's or a
    // pulse's), and of the last "currmove" line.
    std::chrono::microseconds counts_at{0};
    std::optional<std::chrono::microseconds> currmove_at;
    Move currmove = NO_MOVE;
    std::uint8_t currmove_depth = 0;
};

// From which time since "go" the root move is shown, the least time between
// two such lines, and between two lines of counts.
inline constexpr std::chrono::milliseconds CURRMOVE_FROM{3000};
inline constexpr std::chrono::milliseconds CURRMOVE_GAP{250};
inline constexpr std::chrono::milliseconds COUNTS_GAP{1000};

// The lines the front-end mode prints on a pulse of the search (SearchPulse)
// `elapsed` after "go", given what it printed before (`memory`, updated):
// "info depth D currmove M currmovenumber K" when the root move being
// searched is not the one last shown, from CURRMOVE_FROM on and at most once
// every CURRMOVE_GAP; "info nodes N nps R time T hashfull H" once COUNTS_GAP
// has passed since the last line with counts. So an iteration that runs long
// shows that the search lives, at no more than five lines a second.
[[nodiscard]] std::vector<std::string> gui_pulse_lines(const SearchPulse& pulse, std::chrono::microseconds elapsed,
                                                       PulseMemory& memory);

// "info time " and the thinking time in whole milliseconds.
[[nodiscard]] std::string info_time_line(std::uint64_t millis);

// "bestmove " and the move in UCI notation, or "bestmove none"; in the
// front-end mode "bestmove (none)", the form front ends read as "no move".
[[nodiscard]] std::string bestmove_line(std::optional<Move> move, UciMode mode = UciMode::Default);
// "bestmove " and the move with " ponder " and the expected reply after it
// (a move is given: the reply is only known after one).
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

// The sinks that print the iterations of one "go" in `mode`, and in the
// front-end mode what the search tells while an iteration runs (no pulse
// sink in the default mode); created when the "go" arrives, which the
// front-end mode's times count from.
struct SearchPrinters {
    IterationSink iterations;
    PulseSink pulse;
};
[[nodiscard]] SearchPrinters search_printers(UciMode mode);

// The thinking time of a "go" with a time limit, in the default mode as
// "info time " and the milliseconds; the front-end mode prints nothing (a
// front end reads "time" as the time spent).
void print_thinking_time(std::uint64_t millis, UciMode mode);

// A failed or refused command's error line in `mode`.
void print_error(std::string_view message, UciMode mode);

}  // namespace korvane
