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

TEST(Timer, LeavesItsFlagSetUntilItsTimeThenClearsIt) {
    // A timer far in the future has not touched its flag when start_timer
    // returns (its thread sleeps on; the process ends without waiting).
    const SearchFlag later = make_search_flag(true);
    ASSERT_TRUE(start_timer(3'600'000, later));
    EXPECT_TRUE(later->load(FLAG_LOAD));

    const SearchFlag flag = make_search_flag(true);
    ASSERT_TRUE(start_timer(30, flag));
    for (int i = 0; i < 30000 && flag->load(FLAG_LOAD); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(flag->load(FLAG_LOAD));
}

TEST(Timer, ZeroDurationClearsAtOnce) {
    const SearchFlag flag = make_search_flag(true);
    ASSERT_TRUE(start_timer(0, flag));
    for (int i = 0; i < 30000 && flag->load(FLAG_LOAD); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(flag->load(FLAG_LOAD));
}
