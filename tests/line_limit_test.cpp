// End-to-end tests of the UCI loop's line limit: a line of up to 8 MiB
// (without its line end) is read as usual, a longer one is refused with one
// "error: line too long, ignored" line and the loop reads on. An overlong
// line is refused for its length whatever its bytes are, so bytes that are
// not UTF-8 in it do not end the loop; a line within the limit is still
// checked for UTF-8.

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "support/process.hpp"

using namespace korvane::testing;

namespace {

constexpr std::size_t LIMIT = std::size_t{8} << 20;
const std::string TOO_LONG = "error: line too long, ignored\n";

// `head` followed by spaces up to `size` bytes: the words of `head` are the
// line's only terms.
std::string padded(const std::string& head, std::size_t size) { return head + std::string(size - head.size(), ' '); }

ProcessResult talk(const std::string& input) {
    ProcessResult r = run_process(engine_path(), {}, input);
    EXPECT_FALSE(r.timed_out);
    return r;
}

TEST(LineLimit, LongestAcceptedLineRunsItsCommand) {
    const ProcessResult r = talk(padded("isready", LIMIT) + "\nuci\n");
    EXPECT_EQ(r.out, "readyok\nid name Korvane 0.1.0 AB\nid author Pelmorin\nuciok\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_code, 0);
}

TEST(LineLimit, OverlongLinesAreRefusedWhateverTheirBytes) {
    struct Case {
        const char* what;
        std::string line;
    };
    std::string straddling = padded("isready", LIMIT - 1);
    straddling += "\xc3\xa9";  // a two-byte character across the limit
    std::string bad_at_limit = padded("isready", LIMIT);
    bad_at_limit += "\xff";
    const std::vector<Case> cases = {
        {"one byte over", padded("isready", LIMIT + 1)},
        {"CR LF line end counted in the line", padded("isready", LIMIT) + "\r"},
        {"not UTF-8 at the start", "\xff\xfe" + padded(" isready", LIMIT + 10)},
        {"not UTF-8 before the limit", padded("isready \xc0\xaf", LIMIT + 1)},
        {"a surrogate in the middle", padded("go", LIMIT / 2) + "\xed\xa0\x80" + std::string(LIMIT, 'x')},
        {"not UTF-8 just past the limit", bad_at_limit},
        {"a valid character across the limit", straddling},
    };
    for (const Case& c : cases) {
        // Each refused line is followed by commands that must still run.
        const ProcessResult r = talk("isready\n" + c.line + "\nisready\n" + c.line + "\nuci\n");
        EXPECT_EQ(r.out, "readyok\n" + TOO_LONG + "readyok\n" + TOO_LONG +
                             "id name Korvane 0.1.0 AB\nid author Pelmorin\nuciok\n")
            << c.what;
        EXPECT_EQ(r.err, "") << c.what;
        EXPECT_EQ(r.exit_code, 0) << c.what;
    }
}

TEST(LineLimit, LineWithinTheLimitIsStillCheckedForUtf8) {
    const ProcessResult r = talk("isready\n" + padded("isready \xff", LIMIT) + "\nisready\n");
    EXPECT_EQ(r.out, "readyok\n");
    EXPECT_EQ(r.err, "Error: Failed to read line from stdin\n\nCaused by:\n    stream did not contain valid UTF-8\n");
    EXPECT_EQ(r.exit_code, 1);
}

}  // namespace
