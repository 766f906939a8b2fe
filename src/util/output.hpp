#pragma once

#include <initializer_list>
#include <string_view>

namespace korvane {

// Writes one whole line (a line feed is appended) to standard output and
// flushes it. Lines from different threads never mix: every line of the
// engine's protocol output goes through here. A line that cannot be
// written (ENOSPC, EPIPE, ...) ends the program with status 1 and the report
// "Error: Failed to write to stdout" with the system's reason as its cause
// on standard error.
void write_line(std::string_view line);
// Writes several whole lines in one piece: no other thread's line falls
// between them.
void write_lines(std::initializer_list<std::string_view> lines);

// Writes one whole line to standard error, once what standard output holds
// has been flushed (under the same lock, so no line of another thread is cut).
// The report of a failed run goes through here.
void write_error_line(std::string_view line);

// Ends the process with `status` once no line is being written: standard
// output is flushed under the output lock and the process exits at once, so
// a search thread that is still running can neither write half a line nor
// race with the flush of a normal exit.
[[noreturn]] void exit_after_output(int status);

}  // namespace korvane
