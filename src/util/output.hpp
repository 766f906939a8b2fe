#pragma once

#include <string_view>

namespace korvane {

// Writes one whole line (a line feed is appended) to standard output and
// flushes it. Lines from different threads never mix: every line of the
// engine's protocol output goes through here.
void write_line(std::string_view line);

}  // namespace korvane

namespace korvane {

// Ends the process with `status` once no line is being written: standard
// output is flushed under the output lock and the process exits at once, so
// a search thread that is still running can neither write half a line nor
// race with the flush of a normal exit.
[[noreturn]] void exit_after_output(int status);

}  // namespace korvane
