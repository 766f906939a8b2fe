#pragma once

// The one reader of unsigned decimal numbers, for the numbers of the command
// line (`get_parameter`) and the values of the UCI "go" command alike.

#include <cstdint>
#include <optional>
#include <string_view>

namespace korvane {

// Reads `text` as an unsigned decimal number of at most `max`: ASCII digits
// only, optionally after one leading "+", leading zeros allowed; no spaces,
// no sign "-", nothing else. Anything else, or a value above `max`, is none.
[[nodiscard]] std::optional<std::uint64_t> parse_unsigned(std::string_view text, std::uint64_t max);

// a + b, or the largest 64-bit value where the sum would wrap.
[[nodiscard]] constexpr std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

}  // namespace korvane
