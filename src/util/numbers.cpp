#include "util/numbers.hpp"

#include <charconv>

namespace korvane {

std::optional<std::uint64_t> parse_unsigned(std::string_view text, std::uint64_t max) {
    // std::from_chars reads the digits (for an unsigned type it takes no sign
    // of its own and no white space) and reports a value beyond 64 bits; the
    // one "+" is taken off first, and the whole rest must be digits.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    const char* const end = text.data() + text.size();
    std::uint64_t value = 0;
    const std::from_chars_result read = std::from_chars(text.data(), end, value);
    if (read.ec != std::errc() || read.ptr != end || value > max) return std::nullopt;
    return value;
}

}  // namespace korvane
