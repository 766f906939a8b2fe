#pragma once

// Reading numbers from the command line and from "go": unsigned decimal of a
// fixed width, digits only with an optional leading '+'; anything else counts
// as absent.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace korvane {

[[nodiscard]] std::optional<std::uint64_t> parse_unsigned(std::string_view text, std::uint64_t max);

// Takes the next argument (consumed whether or not it is a number) and reads
// it; a missing or unreadable argument gives `default_value`.
class ArgCursor {
public:
    explicit ArgCursor(std::span<const std::string> args) : args_(args) {}
    [[nodiscard]] std::optional<std::string_view> next() {
        if (pos_ >= args_.size()) return std::nullopt;
        return args_[pos_++];
    }
    [[nodiscard]] std::span<const std::string> rest() const { return args_.subspan(pos_); }

private:
    std::span<const std::string> args_;
    std::size_t pos_ = 0;
};

[[nodiscard]] std::uint8_t get_parameter_u8(ArgCursor& args, std::uint8_t default_value);
[[nodiscard]] std::uint64_t get_parameter_u64(ArgCursor& args, std::uint64_t default_value);

}  // namespace korvane
