// The front end's pure pieces: term splitting, the UTF-8 check, the "go"
// parameters, the thinking time, and what "position" leaves in `Data`.

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "uci/commands.hpp"
#include "uci/go.hpp"
#include "uci/session.hpp"
#include "util/utf8.hpp"
#include "util/words.hpp"

using namespace korvane;

namespace {

std::vector<std::string> split(std::string_view line) {
    std::vector<std::string> out;
    for (const std::string_view term : split_words(line)) out.emplace_back(term);
    return out;
}

GoLimits parse(std::string_view line) {
    const std::vector<std::string_view> terms = split_words(line);
    WordCursor cursor(terms);
    return parse_go_limits(cursor);
}

Status position(Data& data, std::string_view line, LongGames long_games = LongGames::Refuse) {
    const std::vector<std::string_view> terms = split_words(line);
    WordCursor cursor(terms);
    return command_position(data, cursor, long_games);
}

Data small_data() { return Data{std::nullopt, TranspositionTable(1024)}; }

}  // namespace

TEST(UciTerms, SplitsAtAsciiWhiteSpaceOnly) {
    using V = std::vector<std::string>;
    EXPECT_EQ(split(""), V{});
    EXPECT_EQ(split(" \t\r\n\f "), V{});
    EXPECT_EQ(split("go depth 5"), (V{"go", "depth", "5"}));
    EXPECT_EQ(split("  go\t\tdepth \r\n"), (V{"go", "depth"}));
    EXPECT_EQ(split("a\fb"), (V{"a", "b"}));
    // Vertical tab and non-ASCII spaces are not separators.
    EXPECT_EQ(split("a\vb"), (V{"a\vb"}));
    EXPECT_EQ(split("a\xC2\xA0"
                    "b"),
              (V{"a\xC2\xA0"
                 "b"}));
    EXPECT_EQ(split(std::string_view("a\0b c", 5)), (V{std::string("a\0b", 3), "c"}));
}

TEST(UciUtf8, AcceptsWellFormedAndRejectsMalformedText) {
    struct Case {
        std::string text;
        bool valid;
    };
    const std::vector<Case> cases = {
        {"", true},
        {"isready", true},
        {std::string("a\0b", 3), true},
        {"\xC3\xA9", true},          // é
        {"\xE2\x99\x9A", true},      // a chess king
        {"\xF0\x9F\x98\x80", true},  // U+1F600
        {"\xF4\x8F\xBF\xBF", true},  // U+10FFFF
        {"\xED\x9F\xBF", true},      // U+D7FF, just below the surrogates
        {"\xFF", false},
        {"\x80", false},              // lone continuation byte
        {"\xC3", false},              // truncated
        {"\xE2\x99", false},          // truncated
        {"\xC0\xAF", false},          // overlong '/'
        {"\xC1\xBF", false},          // overlong
        {"\xE0\x80\xAF", false},      // overlong
        {"\xF0\x80\x80\xAF", false},  // overlong
        {"\xED\xA0\x80", false},      // surrogate U+D800
        {"\xF4\x90\x80\x80", false},  // above U+10FFFF
        {"\xF5\x80\x80\x80", false},
        {"\xC3\x28", false},  // bad continuation
        {"ok \xE2\x28\xA1 ok", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_valid_utf8(c.text), c.valid) << ::testing::PrintToString(c.text);
}

TEST(UciGoLimits, ReadsParametersWithTheNumberRules) {
    const GoLimits all = parse("wtime 1 btime +2 winc 03 binc 4 depth 255 movetime 6 infinite");
    EXPECT_EQ(all.wtime, 1u);
    EXPECT_EQ(all.btime, 2u);
    EXPECT_EQ(all.winc, 3u);
    EXPECT_EQ(all.binc, 4u);
    EXPECT_EQ(all.depth, 255);
    EXPECT_EQ(all.move_time, 6u);
    EXPECT_TRUE(all.infinite);

    EXPECT_FALSE(parse("").infinite);
    EXPECT_EQ(parse("depth 300").depth, std::nullopt);
    EXPECT_EQ(parse("depth -1").depth, std::nullopt);
    EXPECT_EQ(parse("depth").depth, std::nullopt);
    EXPECT_EQ(parse("movetime 18446744073709551615").move_time, std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(parse("movetime 18446744073709551616").move_time, std::nullopt);
    EXPECT_EQ(parse("movetime 1e3").move_time, std::nullopt);
    // A later occurrence replaces an earlier one, an unreadable one empties it.
    EXPECT_EQ(parse("wtime 5 wtime 7").wtime, 7u);
    EXPECT_EQ(parse("wtime 60000 wtime x").wtime, std::nullopt);
    // The term after a keyword is its value even when it is another keyword.
    const GoLimits swallowed = parse("wtime depth 5");
    EXPECT_EQ(swallowed.wtime, std::nullopt);
    EXPECT_EQ(swallowed.depth, std::nullopt);
    // A clock or move time that is a negative whole number has run out: 0.
    // Other bad numbers, and negative increments or depths, stay absent.
    struct Negative {
        const char* go;
        std::optional<std::uint64_t> wtime, btime, move_time, winc;
    };
    const Negative negatives[] = {
        {"wtime -1 btime -20000", 0, 0, std::nullopt, std::nullopt},
        {"movetime -0", std::nullopt, std::nullopt, 0, std::nullopt},
        {"movetime -99999999999999999999999", std::nullopt, std::nullopt, 0, std::nullopt},
        {"wtime -1 winc -5", 0, std::nullopt, std::nullopt, std::nullopt},
        {"wtime - btime --1 movetime -1x", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"wtime -+1 btime +-1 movetime 1-", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"wtime 500 wtime -1", 0, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Negative& n : negatives) {
        const GoLimits limits = parse(n.go);
        EXPECT_EQ(limits.wtime, n.wtime) << n.go;
        EXPECT_EQ(limits.btime, n.btime) << n.go;
        EXPECT_EQ(limits.move_time, n.move_time) << n.go;
        EXPECT_EQ(limits.winc, n.winc) << n.go;
    }
    // Other words are skipped.
    const GoLimits others = parse("searchmoves e2e4 ponder movestogo 20 nodes 5 mate 3 depth 4");
    EXPECT_EQ(others.depth, 4);
    EXPECT_EQ(others.move_time, std::nullopt);
}

TEST(UciThinkingTime, FollowsTheClockRules) {
    constexpr std::uint64_t MAX = std::numeric_limits<std::uint64_t>::max();
    struct Case {
        const char* go;
        Player player;
        std::optional<std::uint64_t> time;
    };
    const std::vector<Case> cases = {
        {"wtime 60000 btime 60000 winc 1000 binc 1000", Player::White, 2050},
        {"wtime 10000 btime 10000 winc 0 binc 0", Player::White, 50},
        {"wtime 10000 btime 30000 winc 0 binc 500", Player::Black, 600 + 500 - 150},
        {"movetime 1000", Player::White, 1000},
        {"wtime 60000 btime 60000 winc 1000 binc 1000 movetime 7", Player::Black, 7},
        {"depth 6", Player::White, std::nullopt},
        {"", Player::White, std::nullopt},
        // Only the side to move's own clock counts.
        {"btime 60000 binc 1000", Player::White, std::nullopt},
        {"wtime 60000 winc 1000", Player::Black, std::nullopt},
        // A missing increment counts as 0 (sudden-death games).
        {"wtime 60000 btime 60000", Player::White, 1200 - 150},
        {"wtime 60000 btime 20000 winc 1000", Player::Black, 400 - 150},
        // Share and increment at most 200 ms: a quarter of that sum (the
        // larger part there), never more than half the remaining clock.
        {"wtime 7500 btime 7500", Player::White, 150 / 4},
        {"wtime 5000 btime 5000 winc 0 binc 0", Player::White, 25},
        {"wtime 1000 btime 1000 winc 100 binc 100", Player::White, 30},
        {"wtime 10 btime 10 winc 100 binc 100", Player::Black, 5},
        {"wtime 0 btime 0", Player::White, 0},
        {"wtime 7550 btime 0", Player::White, 37},
        // A clock that has run out: the shortest think, with or without
        // increments.
        {"wtime -1 btime -1", Player::White, 0},
        {"wtime -1 btime -1 winc 1000 binc 1000", Player::Black, 0},
        {"movetime -1", Player::White, 0},
        // An increment beyond the remaining clock: at most half the clock.
        {"wtime 500 btime 500 winc 2000 binc 2000", Player::White, 250},
        // Huge values neither wrap nor overflow.
        {"wtime 18446744073709551615 winc 18446744073709551615", Player::White, MAX / 2},
    };
    for (const Case& c : cases) EXPECT_EQ(thinking_time(parse(c.go), c.player), c.time) << c.go;
}

// The clock rule on a grid: S = floor(0.02 * remaining) + increment, the
// budget min(floor(remaining / 2), max(S - 150, floor(S / 4))).
std::optional<std::uint64_t> clock_budget(std::uint64_t remaining, std::uint64_t increment) {
    GoLimits limits;
    limits.wtime = remaining;
    limits.winc = increment;
    return thinking_time(limits, Player::White);
}

TEST(UciThinkingTime, ClockRuleOnAGrid) {
    struct Case {
        std::uint64_t remaining, increment, budget;
    };
    const Case cases[] = {
        // Around S = 150, where the 150 ms reserve alone would leave nothing.
        {0, 0, 0},
        {7400, 0, 37},    // S 148
        {7500, 0, 37},    // S 150
        {7550, 0, 37},    // S 151: S - 150 = 1, a quarter 37
        {7750, 0, 38},    // S 155
        {1000, 120, 35},  // S 140
        {1000, 130, 37},  // S 150
        {1000, 140, 40},  // S 160
        {2000, 20, 15},   // 2 s + 20 ms: S 60
        {2000, 0, 10},    // S 40
        // Around S = 200, where the two parts meet.
        {9900, 0, 49},    // S 198: 48 or 49
        {9950, 0, 49},    // S 199: 49 or 49
        {10000, 0, 50},   // S 200: 50 or 50, the 10 s + 0 example
        {10050, 0, 51},   // S 201: 51 or 50
        {1000, 180, 50},  // S 200 from the increment
        {1000, 181, 51},
        // Around S = 300: the plain rule alone.
        {14950, 0, 149},
        {15000, 0, 150},
        {15050, 0, 151},
        {60000, 1000, 2050},
        // The cap at half the remaining clock.
        {300, 290, 146},  // S 296: 146, cap 150
        {300, 294, 150},  // S 300: 150, cap 150
        {300, 300, 150},  // S 306: 156, capped
        {100, 300, 50},
        {10, 100, 5},  // S 100: 25, capped
        {1, 0, 0},
        {3, 1000, 1},
        {500, 2000, 250},
    };
    for (const Case& c : cases)
        EXPECT_EQ(clock_budget(c.remaining, c.increment), c.budget) << c.remaining << " + " << c.increment;
}

TEST(UciThinkingTime, NeverFallsAsTheClockGrowsAndNeverJumps) {
    // One more millisecond of clock or of increment adds 0 or 1 to the
    // budget: it never falls and it joins its parts without a jump.
    for (const std::uint64_t increment : {0, 1, 20, 100, 140, 150, 199, 200, 300, 1000}) {
        std::uint64_t before = *clock_budget(0, increment);
        for (std::uint64_t remaining = 1; remaining <= 40000; ++remaining) {
            const std::uint64_t now = *clock_budget(remaining, increment);
            ASSERT_GE(now, before) << remaining << " + " << increment;
            ASSERT_LE(now - before, 1u) << remaining << " + " << increment;
            before = now;
        }
    }
    for (const std::uint64_t remaining : {0, 1, 100, 1000, 2000, 5000, 7500, 7550, 10000, 60000}) {
        std::uint64_t before = *clock_budget(remaining, 0);
        for (std::uint64_t increment = 1; increment <= 3000; ++increment) {
            const std::uint64_t now = *clock_budget(remaining, increment);
            ASSERT_GE(now, before) << remaining << " + " << increment;
            ASSERT_LE(now - before, 1u) << remaining << " + " << increment;
            before = now;
        }
    }
}

TEST(UciPosition, LeavesTheGameAsTheStateTableSays) {
    Data data = small_data();
    const std::string start_fen(START_FEN);

    // Nothing after "position", or an unknown word: error, game unchanged.
    for (const char* line : {"", "startposs", "Fen 8/8/8/8/8/8/8/8 w - -"}) {
        Data empty = small_data();
        const Status s = position(empty, line);
        ASSERT_FALSE(s.ok()) << line;
        EXPECT_EQ(s.error().message, "Invalid position command");
        EXPECT_FALSE(empty.current_game);
    }
    ASSERT_TRUE(position(data, "startpos moves e2e4").ok());
    EXPECT_FALSE(position(data, "nonsense").ok());
    ASSERT_TRUE(data.current_game);
    EXPECT_EQ(data.current_game->get_move_stack().size(), 1u);

    // Without "moves" the rest of the line is not read.
    ASSERT_TRUE(position(data, "startpos e2e4 moves e2e4").ok());
    EXPECT_EQ(data.current_game->fen(), start_fen);
    ASSERT_TRUE(position(data, "startpos moves").ok());
    EXPECT_EQ(data.current_game->fen(), start_fen);

    // An illegal move keeps the moves before it.
    Status s = position(data, "startpos moves e2e4 e7e5 e1e3 g1f3");
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().message, "Invalid move: e1e3");
    ASSERT_TRUE(data.current_game);
    EXPECT_EQ(data.current_game->get_move_stack().size(), 2u);

    // A text that does not convert empties the game.
    s = position(data, "startpos moves e2e4 e3e4");
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().message, "Invalid move: e3e4");
    EXPECT_FALSE(data.current_game);

    // FEN terms are joined with single spaces up to "moves".
    ASSERT_TRUE(position(data, "fen 7k/8/8/8/8/8/8/K7 \t w  - - moves a1b1 h8g8").ok());
    EXPECT_EQ(data.current_game->get_move_stack().size(), 2u);
    EXPECT_EQ(data.current_game->fen().substr(0, 20), "6k1/8/8/8/8/8/8/1K6 ");

    // An unreadable FEN empties the game; the reader's error is the cause.
    s = position(data, "fen 8/8/8/8/8/8/8/8 w - - moves e2e4");
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().message, "Invalid FEN string\n\nCaused by:\n    White king not found");
    EXPECT_TRUE(s.error().causes.empty());
    EXPECT_FALSE(data.current_game);

    command_ucinewgame(data);
    EXPECT_FALSE(data.current_game);
}

TEST(UciPosition, AllowsAtMost398Moves) {
    if (korvane::MAX_STATES != 512)
        GTEST_SKIP() << "a build with a larger record (KORVANE_MAX_STATES) allows more moves";
    const char* cycle[] = {"g1f3", "g8f6", "f3g1", "f6g8"};
    std::string moves;
    for (int i = 0; i < 398; ++i) moves += std::string(" ") + cycle[i % 4];
    Data data = small_data();
    ASSERT_TRUE(position(data, "startpos moves" + moves).ok());
    ASSERT_TRUE(data.current_game);
    EXPECT_EQ(data.current_game->state_count(), 399u);

    const Status s = position(data, "startpos moves" + moves + " " + cycle[398 % 4]);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().message, "Game became too long, please try again");
    EXPECT_FALSE(data.current_game);
}

// Played on, a game of any length is set up: the knights' round trip of
// four plies, 2001 times over and one ply more, ends in the position after
// g1f3, the record holding every move. The drops of recorded states leave
// no trace in the game; a shorter game is set up exactly as the refusing
// rule sets it up.
TEST(UciPosition, PlaysOnAGameLongerThanTheRecord) {
    const char* cycle[] = {"g1f3", "g8f6", "f3g1", "f6g8"};
    std::string moves;
    for (int i = 0; i < 8005; ++i) moves += std::string(" ") + cycle[i % 4];
    Data refused = small_data(), played_on = small_data(), one_ply = small_data();
    EXPECT_FALSE(position(refused, "startpos moves" + moves).ok());
    EXPECT_FALSE(refused.current_game);
    ASSERT_TRUE(position(played_on, "startpos moves" + moves, LongGames::PlayOn).ok());
    ASSERT_TRUE(position(one_ply, "startpos moves g1f3").ok());
    const Game& game = *played_on.current_game;
    const Game& expected = *one_ply.current_game;
    EXPECT_EQ(game.get_move_stack().size(), 8005u);
    EXPECT_EQ(game.get_hash(), expected.get_hash());
    EXPECT_EQ(game.score(), expected.score());
    EXPECT_EQ(game.state().bitfield, expected.state().bitfield);
    EXPECT_EQ(game.fen(), "rnbqkbnr/pppppppp/8/8/8/5N2/PPPPPPPP/RNBQKB1R b KQkq - 0 4003");
    EXPECT_TRUE(game.caches_consistent());
    // The record overflowed at the 399th move and every 399 moves after it,
    // 20 times in all, keeping the current state each time; the 25 moves
    // after the last drop added a state each. (With a larger record,
    // KORVANE_MAX_STATES, a drop comes every MAX_POSITION_STATES moves.)
    EXPECT_LE(game.state_count(), MAX_POSITION_STATES);
    EXPECT_EQ(game.state_count(), 8005 % MAX_POSITION_STATES + 1);
    if (MAX_STATES == 512) {
        EXPECT_EQ(game.state_count(), 26u);
    }

    // Below the limit both rules set up the same game, states included.
    const std::string short_game = "startpos moves" + moves.substr(0, 398 * 5);
    Data a = small_data(), b = small_data();
    ASSERT_TRUE(position(a, short_game).ok());
    ASSERT_TRUE(position(b, short_game, LongGames::PlayOn).ok());
    EXPECT_EQ(a.current_game->state_count(), 399u);
    EXPECT_EQ(b.current_game->state_count(), 399u);
    EXPECT_EQ(a.current_game->display(), b.current_game->display());

    // The other failures are the same as ever: an illegal move after the
    // first drop keeps the moves before it.
    const Status s = position(played_on, "startpos moves" + moves.substr(0, 500 * 5) + " e2e5", LongGames::PlayOn);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().message, "Invalid move: e2e5");
    ASSERT_TRUE(played_on.current_game);
    EXPECT_EQ(played_on.current_game->get_move_stack().size(), 500u);
}

TEST(UciShow, NeedsAGame) {
    const Data data = small_data();
    const Status s = command_show(data);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().message, "No game to show, please set a position first");
}
