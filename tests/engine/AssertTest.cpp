// RAGTAG_ASSERT: where assertions are on (debug, sanitizer and fuzzing builds) a broken
// invariant stops the program with the file, the line, the condition and the message; in a
// release build the macro is compiled away and its condition is never evaluated.
#include <gtest/gtest.h>

#include "engine/core/Assert.h"

namespace {

TEST(AssertTest, BrokenInvariantStopsWithFileLineAndMessage) {
    if (!engine::kAssertsOn) GTEST_SKIP() << "assertions are compiled away in this build";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const int slots = 3;
    EXPECT_DEATH(RAGTAG_ASSERT(slots > 3, "slot past the end"),
                 "AssertTest\\.cpp:[0-9]+: assertion failed: slots > 3: slot past the end");
}

TEST(AssertTest, ConditionRunsOnlyWhereAssertionsAreOn) {
    int evaluated = 0;
    RAGTAG_ASSERT(++evaluated == 1, "evaluated once");
    EXPECT_EQ(evaluated, engine::kAssertsOn ? 1 : 0);
    // Off, even a broken one is nothing at all.
    if (!engine::kAssertsOn) RAGTAG_ASSERT(++evaluated < 0, "never checked");
    EXPECT_EQ(evaluated, engine::kAssertsOn ? 1 : 0);
}

}  // namespace
