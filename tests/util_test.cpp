// The small shared helpers of src/util: the word cursor and the timer.
// (The splitter, the number reader and the UTF-8 check are tested with their
// users in uci_unit_test.cpp and args_test.cpp.)

#include <gtest/gtest.h>

#include <chrono>
#include <string_view>
#include <thread>
#include <vector>

#include "util/timer.hpp"
#include "util/words.hpp"

using namespace korvane;

TEST(WordCursor, HandsOutWordsInOrderAndKeepsTheRest) {
    const std::vector<std::string_view> words = split_words("  position startpos\tmoves e2e4 ");
    WordCursor cursor(words);
    EXPECT_EQ(cursor.rest().size(), 4u);
    EXPECT_EQ(cursor.next(), std::optional<std::string_view>("position"));
    EXPECT_EQ(cursor.next(), std::optional<std::string_view>("startpos"));
    ASSERT_EQ(cursor.rest().size(), 2u);
    EXPECT_EQ(cursor.rest()[0], "moves");
    EXPECT_EQ(cursor.next(), std::optional<std::string_view>("moves"));
    EXPECT_EQ(cursor.next(), std::optional<std::string_view>("e2e4"));
    EXPECT_EQ(cursor.next(), std::nullopt);
    EXPECT_EQ(cursor.next(), std::nullopt);
    EXPECT_TRUE(cursor.rest().empty());
}

TEST(Timer, ClearsItsFlagNoEarlierThanItsTime) {
    using Clock = std::chrono::steady_clock;
    const SearchFlag flag = make_search_flag(true);
    const Clock::time_point start = Clock::now();
    start_timer(30, flag);
    while (flag->load(FLAG_LOAD) && Clock::now() - start < std::chrono::seconds(30))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(flag->load(FLAG_LOAD));
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(30));
}

TEST(Timer, ZeroDurationClearsAtOnce) {
    const SearchFlag flag = make_search_flag(true);
    start_timer(0, flag);
    for (int i = 0; i < 30000 && flag->load(FLAG_LOAD); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(flag->load(FLAG_LOAD));
}
