// Reading numbers from the command line, and the layout of the full error
// report that the entry prints.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/args.hpp"
#include "util/error.hpp"
#include "util/numbers.hpp"

using namespace korvane;

namespace {

// The cursor is new on each call, so a read sees the first argument alone; it holds views into
// `args`, which outlives it here.
std::uint8_t read_u8(const std::vector<std::string_view>& args, std::uint8_t fallback) {
    WordCursor cursor(args);
    return get_parameter_u8(cursor, fallback);
}

std::uint64_t read_u64(const std::vector<std::string_view>& args, std::uint64_t fallback) {
    WordCursor cursor(args);
    return get_parameter_u64(cursor, fallback);
}

}  // namespace

TEST(GetParameter, EightBitRules) {
    struct Case {
        const char* text;
        // An int, because gtest prints a std::uint8_t as a character.
        int value;  // with the default 7
    };
    // The value decides, not the digit count: "0255" is 255, while "256" is one past the range and
    // gives the default. One plus is accepted; a minus is refused even before zero.
    const Case cases[] = {
        {"5", 5},
        {"+5", 5},
        {"007", 7},
        {"0", 0},
        {"+0", 0},
        {"000", 0},
        {"255", 255},
        {"+255", 255},
        {"0255", 255},
        {"256", 7},
        {"300", 7},
        {"1000", 7},
        {"-1", 7},
        {"-0", 7},
        {"", 7},
        {"+", 7},
        {"++5", 7},
        {" 5", 7},
        {"5 ", 7},
        {"5x", 7},
        {"x5", 7},
        {"0x10", 7},
        {"1e2", 7},
        {"3.0", 7},
        {"+-3", 7},
        {"\xd9\xa3", 7},  // a non-ASCII digit
        {"99999999999999999999999", 7},
    };
    for (const Case& c : cases) EXPECT_EQ(read_u8({c.text}, 7), c.value) << '"' << c.text << '"';
}

TEST(GetParameter, SixtyFourBitRules) {
    struct Case {
        const char* text;
        std::uint64_t value;  // with the default 1000
    };
    // UINT64_MAX is 18446744073709551615. One more, ending in 616, gives the default 1000 instead
    // of wrapping to 0, though it has as many digits as the largest accepted value.
    const Case cases[] = {
        {"250", 250},
        {"+250", 250},
        {"256", 256},
        {"0", 0},
        {"18446744073709551615", UINT64_MAX},
        {"+018446744073709551615", UINT64_MAX},
        {"18446744073709551614", UINT64_MAX - 1},
        {"18446744073709551616", 1000},
        {"18446744073709551620", 1000},
        {"99999999999999999999", 1000},
        {"184467440737095516150", 1000},
        {"4294967296", 4294967296ULL},
        {"-1", 1000},
        {"", 1000},
        {" 5", 1000},
        {"1,000", 1000},
    };
    for (const Case& c : cases) EXPECT_EQ(read_u64({c.text}, 1000), c.value) << '"' << c.text << '"';
}

TEST(GetParameter, MissingArgumentGivesTheDefault) {
    // An empty list makes the cursor report its end at once; the default comes back unchanged,
    // also at 0 and UINT64_MAX.
    EXPECT_EQ(read_u8({}, 7), 7);
    EXPECT_EQ(read_u8({}, 0), 0);
    EXPECT_EQ(read_u64({}, 1000), 1000u);
    EXPECT_EQ(read_u64({}, UINT64_MAX), UINT64_MAX);
}

TEST(GetParameter, EachReadConsumesOneArgument) {
    // "bench x 3": depth falls back to 7, steps read 3.
    const std::vector<std::string_view> args = {"x", "3", "+4", "extra"};
    WordCursor cursor(args);
    // "x" is refused but still consumed, so the next read starts at "3". A refused word left in
    // place would shift the later parameters.
    EXPECT_EQ(get_parameter_u8(cursor, 7), 7);
    EXPECT_EQ(get_parameter_u8(cursor, 5), 3);
    EXPECT_EQ(get_parameter_u64(cursor, 1000), 4u);
    ASSERT_EQ(cursor.rest().size(), 1u);
    EXPECT_EQ(cursor.rest()[0], "extra");
    EXPECT_EQ(cursor.next(), std::optional<std::string_view>("extra"));
    EXPECT_EQ(cursor.next(), std::nullopt);
    // At the end `next` returns before it advances, so repeated reads keep giving defaults and
    // `rest` stays a valid empty span.
    EXPECT_EQ(get_parameter_u8(cursor, 9), 9);
    EXPECT_TRUE(cursor.rest().empty());
}

// The limit itself is accepted. With UINT64_MAX as the limit, a refusal of "" or "+" can come only
// from the lack of digits.
TEST(ParseUnsigned, Limits) {
    EXPECT_EQ(parse_unsigned("255", 255), std::optional<std::uint64_t>(255));
    EXPECT_EQ(parse_unsigned("256", 255), std::nullopt);
    EXPECT_EQ(parse_unsigned("1000", 999), std::nullopt);
    EXPECT_EQ(parse_unsigned("999", 999), std::optional<std::uint64_t>(999));
    EXPECT_EQ(parse_unsigned("", UINT64_MAX), std::nullopt);
    EXPECT_EQ(parse_unsigned("+", UINT64_MAX), std::nullopt);
}

// ---------------------------------------------------------------------------
// Error report

TEST(ErrorReport, WithoutCauseIsTheMessage) {
    // Without causes there is no heading and no line break at the end.
    EXPECT_EQ(Error("Invalid FEN string").full_report(), "Invalid FEN string");
    EXPECT_EQ(Error("").full_report(), "");
}

TEST(ErrorReport, OneCauseIsIndentedByFourSpaces) {
    EXPECT_EQ(Error("Invalid FEN string", {"Missing board"}).full_report(),
              "Invalid FEN string\n"
              "\n"
              "Caused by:\n"
              "    Missing board");
    // Further lines of a multi-line cause keep the indentation.
    EXPECT_EQ(Error("outer", {"first line\nsecond line\nthird"}).full_report(),
              "outer\n"
              "\n"
              "Caused by:\n"
              "    first line\n"
              "    second line\n"
              "    third");
}

// The index takes five columns and the colon with its space two, so further lines of a cause are
// indented by seven spaces.
TEST(ErrorReport, SeveralCausesAreNumberedFromZero) {
    EXPECT_EQ(Error("top", {"middle", "bottom"}).full_report(),
              "top\n"
              "\n"
              "Caused by:\n"
              "    0: middle\n"
              "    1: bottom");
    EXPECT_EQ(Error("top", {"a\nb", "c", "d\ne\nf"}).full_report(),
              "top\n"
              "\n"
              "Caused by:\n"
              "    0: a\n"
              "       b\n"
              "    1: c\n"
              "    2: d\n"
              "       e\n"
              "       f");
    // The index is right-aligned in five characters.
    std::vector<std::string> causes;
    // Twelve causes give the indices 0 to 11; from 10 on the padding shrinks by one space and the
    // text keeps its column.
    for (int i = 0; i < 12; ++i) causes.push_back("cause " + std::to_string(i));
    const std::string report = Error("many", causes).full_report();
    EXPECT_NE(report.find("\n    9: cause 9\n   10: cause 10\n   11: cause 11"), std::string::npos) << report;
    // Searching backwards from position 0 can match only at the start, so 0 means the report
    // begins with this text.
    EXPECT_EQ(report.rfind("many\n\nCaused by:\n    0: cause 0\n", 0), 0u) << report;
}

// `context` puts the old message in front of the old causes, so the chain reads from the outermost
// error to the innermost.
TEST(ErrorReport, ContextWrapsTheInnerChain) {
    const Error inner("Missing board");
    const Error outer = inner.context("Invalid FEN string");
    EXPECT_EQ(outer.message, "Invalid FEN string");
    EXPECT_EQ(outer.causes, (std::vector<std::string>{"Missing board"}));
    const Error top = outer.context("Command failed");
    EXPECT_EQ(top.causes, (std::vector<std::string>{"Invalid FEN string", "Missing board"}));
    EXPECT_EQ(top.full_report(),
              "Command failed\n"
              "\n"
              "Caused by:\n"
              "    0: Invalid FEN string\n"
              "    1: Missing board");
}
