#include "tools/args.hpp"

namespace korvane {

std::optional<std::uint64_t> parse_unsigned(std::string_view text, std::uint64_t max) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (digit > max || value > (max - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::uint8_t get_parameter_u8(ArgCursor& args, std::uint8_t default_value) {
    const auto text = args.next();
    if (!text) return default_value;
    return static_cast<std::uint8_t>(parse_unsigned(*text, 255).value_or(default_value));
}

std::uint64_t get_parameter_u64(ArgCursor& args, std::uint64_t default_value) {
    const auto text = args.next();
    if (!text) return default_value;
    return parse_unsigned(*text, UINT64_MAX).value_or(default_value);
}

}  // namespace korvane
