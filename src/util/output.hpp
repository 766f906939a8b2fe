#pragma once

#include <string_view>

namespace korvane {

// Writes one whole line (a line feed is appended) to standard output and
// flushes it. Lines from different threads never mix: every line of the
// engine's protocol output goes through here.
void write_line(std::string_view line);

}  // namespace korvane
