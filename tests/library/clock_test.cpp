/*
 * Checks that clock_get_time counts milliseconds and never decreases over many calls and a 20 ms
 * sleep, and that clock_get_wall_time tracks std::time in whole milliseconds.
 */
#include "library/clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <thread>

namespace {

TEST(Clock, TimeIsMillisecondsAndNeverGoesBack) {
    double start = clock_get_time();
    double previous = start;
    for (int i = 0; i < 100000; i++) {
        double now = clock_get_time();
        ASSERT_GE(now, previous);
        previous = now;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    double elapsed = clock_get_time() - start;
    // Allows 0.1 ms below the sleep; the upper bound only rules out a wrong unit.
    EXPECT_GE(elapsed, 19.9);
    EXPECT_LT(elapsed, 5000.0);
}

TEST(Clock, WallTimeFollowsTheTimeOfDay) {
    double wall = clock_get_wall_time();
    double expected = static_cast<double>(std::time(nullptr)) * 1000.0;
    // Within two seconds, since std::time truncates to whole seconds.
    EXPECT_NEAR(wall, expected, 2000.0);
    EXPECT_EQ(wall, static_cast<double>(static_cast<long long>(wall)));  // whole milliseconds
}

}  // namespace
