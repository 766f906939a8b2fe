#pragma once

#include "util/error.hpp"

namespace korvane {

// The UCI command loop on standard input and output. Returns when the input
// ends or "quit" arrives; an error only for a failed read of standard input
// or an internal inconsistency.
[[nodiscard]] Status uci_talk();

}  // namespace korvane
