/*
 * Both readers take one word and give parse_unsigned the type's largest value as the limit, so 300
 * read as 8 bits yields the default instead of wrapping to 44.
 */
#include "tools/args.hpp"

#include "util/numbers.hpp"

namespace korvane {

std::uint8_t get_parameter_u8(WordCursor& args, std::uint8_t default_value) {
    const std::optional<std::string_view> text = args.next();
    if (!text) return default_value;
    return static_cast<std::uint8_t>(parse_unsigned(*text, UINT8_MAX).value_or(default_value));
}

std::uint64_t get_parameter_u64(WordCursor& args, std::uint64_t default_value) {
    const std::optional<std::string_view> text = args.next();
    if (!text) return default_value;
    return parse_unsigned(*text, UINT64_MAX).value_or(default_value);
}

}  // namespace korvane
