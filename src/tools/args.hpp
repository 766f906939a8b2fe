#pragma once

// Numbers on the command line (`get_parameter`): the next word,
// read with the number rules of util/numbers.hpp; a missing or unreadable
// word gives the default.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// parse_unsigned, the number rules get_parameter reads with (perft.cpp
// reaches it through this header).
#include "util/numbers.hpp"
#include "util/words.hpp"

namespace korvane {

// Takes the next word (consumed whether or not it is a number) and reads it
// as an unsigned number of 8 or 64 bits; a missing or unreadable word gives
// `default_value`. Nothing is printed.
[[nodiscard]] std::uint8_t get_parameter_u8(WordCursor& args, std::uint8_t default_value);
[[nodiscard]] std::uint64_t get_parameter_u64(WordCursor& args, std::uint64_t default_value);

// Transitional, for src/tools/perft.cpp alone until its rewrite moves to
// `WordCursor`: the command-line strings read through a `WordCursor` over
// views of them. Neither copied nor moved (the cursor points into `views_`).
class ArgCursor {
public:
    explicit ArgCursor(std::span<const std::string> args)
        : args_(args), views_(args.begin(), args.end()), words_(views_) {}
    ArgCursor(const ArgCursor&) = delete;
    ArgCursor& operator=(const ArgCursor&) = delete;

    [[nodiscard]] std::optional<std::string_view> next() { return words_.next(); }
    [[nodiscard]] std::span<const std::string> rest() const { return args_.last(words_.rest().size()); }
    [[nodiscard]] WordCursor& words() { return words_; }

private:
    std::span<const std::string> args_;
    std::vector<std::string_view> views_;
    WordCursor words_;
};

[[nodiscard]] inline std::uint8_t get_parameter_u8(ArgCursor& args, std::uint8_t default_value) {
    return get_parameter_u8(args.words(), default_value);
}

}  // namespace korvane
