#pragma once

// The one way the engine ends on an internal failure: a broken invariant.
// Ordinary failures are returned as error values instead (util/error.hpp),
// a thread the system refuses among them (util/thread.hpp).

#include <string_view>

namespace korvane {

// Writes `message` and a line feed to standard error and aborts the process.
[[noreturn]] void fatal(std::string_view message);

}  // namespace korvane
