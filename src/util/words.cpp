/*
 * Cuts a text into words by skipping separators, then scanning to the next one.
 */
#include "util/words.hpp"

namespace korvane {

std::vector<std::string_view> split_words(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && is_ascii_space(text[i])) ++i;
        const std::size_t start = i;
        while (i < text.size() && !is_ascii_space(text[i])) ++i;
        // Trailing white space would otherwise add an empty word.
        if (i > start) words.push_back(text.substr(start, i - start));
    }
    return words;
}

}  // namespace korvane
