/*
 * Starts the engine once per unrecognised mode word, with empty input, and expects exit code 0 and
 * silence.
 */
#include <gtest/gtest.h>

#include "support/process.hpp"

using namespace korvane::testing;

TEST(Entry, UnknownModeDoesNothing) {
    for (const char* word : {"Bench", "help"}) {
        const ProcessResult r = run_process(engine_path(), {word}, "");
        EXPECT_EQ(r.exit_code, 0) << word;
        EXPECT_EQ(r.out, "") << word;
        EXPECT_EQ(r.err, "") << word;
    }
}
