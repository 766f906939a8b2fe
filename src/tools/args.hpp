#pragma once

// Numbers on the command line (`get_parameter`): the next word,
// read with the number rules of util/numbers.hpp; a missing or unreadable
// word gives the default.

#include <cstdint>
#include <optional>

#include "util/words.hpp"

namespace korvane {

// Takes the next word (consumed whether or not it is a number) and reads it
// as an unsigned number of 8 or 64 bits; a missing or unreadable word gives
// `default_value`. Nothing is printed.
[[nodiscard]] std::uint8_t get_parameter_u8(WordCursor& args, std::uint8_t default_value);
[[nodiscard]] std::uint64_t get_parameter_u64(WordCursor& args, std::uint64_t default_value);

}  // namespace korvane
