// Fuzz target: the UCI command loop fed arbitrary bytes, in process.
//
// Standard input is redirected to a buffer holding the input and standard
// output to a sink. So that a run stays short and no thread outlives it, the
// input is rewritten line by line before the loop sees it:
//  - a line whose command word is "go" loses "infinite" and the values of
//    "movetime", "wtime" and "btime", and ends with a depth limit of 1 or 2
//    (after a filler term, so that a trailing keyword cannot swallow it);
//  - the word "quit" is removed everywhere;
//  - "stop" is added before a line that is not valid UTF-8 (the loop ends
//    there with its read error) and at the end of the input, so the loop
//    waits for any running search before it returns.
// The command-word scanning is the loop's own: terms split at ASCII white
// space, the first term that is a command word decides.

#include <cstddef>
#include <cstdint>
#include <iostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include "uci/uci.hpp"
#include "util/utf8.hpp"
#include "util/words.hpp"

using namespace korvane;

namespace {

class NullBuffer : public std::streambuf {
protected:
    int_type overflow(int_type c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

bool is_command_word(std::string_view t) {
    return t == "uci" || t == "isready" || t == "ucinewgame" || t == "position" || t == "go" || t == "show" ||
           t == "d" || t == "stop" || t == "wait" || t == "quit";
}

std::string rewrite_line(std::string_view line) {
    std::vector<std::string_view> terms;
    for (const std::string_view t : split_words(line))
        if (t != "quit") terms.push_back(t);

    std::size_t command = 0;
    while (command < terms.size() && !is_command_word(terms[command])) ++command;
    const bool is_go = command < terms.size() && terms[command] == "go";

    std::string out;
    for (std::size_t i = 0; i < terms.size(); ++i) {
        if (is_go && i > command) {
            if (terms[i] == "infinite") continue;
            if (terms[i] == "movetime" || terms[i] == "wtime" || terms[i] == "btime") {
                ++i;  // the keyword and the term it would read as its value
                continue;
            }
        }
        out += terms[i];
        out += ' ';
    }
    if (is_go) out += (line.size() & 1) ? "0 depth 2" : "0 depth 1";
    return out;
}

std::string prepare(std::string_view input) {
    std::string out;
    std::size_t start = 0;
    while (start < input.size()) {
        std::size_t end = input.find('\n', start);
        if (end == std::string_view::npos) end = input.size();
        const std::string_view line = input.substr(start, end - start);
        start = end + 1;
        if (!is_valid_utf8(line)) {
            out += "stop\n";
            out += line;
            out += '\n';
            return out;
        }
        out += rewrite_line(line);
        out += '\n';
    }
    out += "stop\n";
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 16384) return -1;
    std::stringbuf input(prepare(std::string_view(reinterpret_cast<const char*>(data), size)));
    NullBuffer sink;
    std::streambuf* const old_in = std::cin.rdbuf(&input);
    std::streambuf* const old_out = std::cout.rdbuf(&sink);
    std::cin.clear();
    (void)uci_talk();
    std::cin.rdbuf(old_in);
    std::cout.rdbuf(old_out);
    std::cin.clear();
    std::cout.clear();
    return 0;
}
