#pragma once

// Words of a text: the one splitter at ASCII white space and the one cursor
// that hands the words out one by one. The UCI loop splits its lines into
// terms, the FEN reader its text into fields, the benchmark its built-in game
// into moves, and the command line arrives already split; all of them read
// their words through a `WordCursor`.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace korvane {

// The separators of every split: space, tab, line feed, form feed, carriage
// return. A vertical tab and every non-ASCII byte belong to a word.
[[nodiscard]] constexpr bool is_ascii_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// Splits `text` at runs of ASCII white space; no word is empty. The words
// are views into `text`.
[[nodiscard]] std::vector<std::string_view> split_words(std::string_view text);

// Reads a list of words front to back; each `next` consumes one word. The
// words are not copied: the list must outlive the cursor.
class WordCursor {
public:
    explicit WordCursor(std::span<const std::string_view> words) : words_(words) {}

    // The next word, or none at the end.
    [[nodiscard]] std::optional<std::string_view> next() {
        if (pos_ >= words_.size()) return std::nullopt;
        return words_[pos_++];
    }
    // The words not read yet.
    [[nodiscard]] std::span<const std::string_view> rest() const { return words_.subspan(pos_); }

private:
    std::span<const std::string_view> words_;
    std::size_t pos_ = 0;
};

}  // namespace korvane
