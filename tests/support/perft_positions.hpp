#pragma once

// The perft positions of tests/data/perft_positions.txt, the one list of
// positions with known move-path counts that the tests and the
// micro-benchmarks share (the scripts read the same file). The build passes
// the file's path as KORVANE_PERFT_POSITIONS.

#include <cstdint>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::testing {

struct PerftPosition {
    std::string name;
    std::string fen;
    std::vector<std::uint64_t> counts;  // paths at depth 1, 2, 3, ...
    std::string description;
};

// Tests count at most this many paths from one position, so that the
// sanitizer builds stay quick; deeper counts are for the benchmarks.
inline constexpr std::uint64_t TEST_PATH_LIMIT = 1'100'000;

inline std::string perft_positions_path() { return KORVANE_PERFT_POSITIONS; }

namespace detail {

inline std::string trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return "";
    const std::size_t last = text.find_last_not_of(" \t\r");
    return std::string(text.substr(first, last - first + 1));
}

}  // namespace detail

// Reads the file: one position a line as "name ; FEN ; counts ; description",
// blank lines and '#' lines skipped. A line that does not have that shape,
// or a name used twice, throws std::runtime_error naming the line.
inline std::vector<PerftPosition> read_perft_positions(const std::string& path = perft_positions_path()) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::vector<PerftPosition> positions;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        const std::string where = path + ":" + std::to_string(number);
        if (detail::trimmed(line).empty() || detail::trimmed(line).front() == '#') continue;
        std::vector<std::string> fields;
        std::size_t start = 0;
        for (std::size_t semi; (semi = line.find(';', start)) != std::string::npos; start = semi + 1)
            fields.push_back(detail::trimmed(std::string_view(line).substr(start, semi - start)));
        fields.push_back(detail::trimmed(std::string_view(line).substr(start)));
        if (fields.size() != 4 || fields[0].empty() || fields[1].empty() ||
            fields[0].find_first_of(" \t") != std::string::npos)
            throw std::runtime_error(where + ": expected 'name ; FEN ; counts ; description'");
        PerftPosition p{fields[0], fields[1], {}, fields[3]};
        std::istringstream counts(fields[2]);
        for (std::string word; counts >> word;) {
            if (word.find_first_not_of("0123456789") != std::string::npos)
                throw std::runtime_error(where + ": a count is not a number: " + word);
            p.counts.push_back(std::stoull(word));
        }
        if (p.counts.empty()) throw std::runtime_error(where + ": no counts");
        for (const PerftPosition& other : positions)
            if (other.name == p.name) throw std::runtime_error(where + ": the name " + p.name + " is used twice");
        positions.push_back(std::move(p));
    }
    return positions;
}

// The position of that name; throws std::runtime_error when there is none.
inline PerftPosition perft_position(std::string_view name,
                                    const std::vector<PerftPosition>& positions = read_perft_positions()) {
    for (const PerftPosition& p : positions)
        if (p.name == name) return p;
    throw std::runtime_error("no perft position named " + std::string(name));
}

}  // namespace korvane::testing
