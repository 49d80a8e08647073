/*
 * Checks that SaturatingAddMs holds at the int32 limits instead of wrapping.
 */
#include "core/TimeMath.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

TEST(SaturatingAddMs, HoldsSumsAtTheTimersLimits)
{
    constexpr std::int32_t Max = std::numeric_limits<std::int32_t>::max();
    constexpr std::int32_t Min = std::numeric_limits<std::int32_t>::min();
    struct Case {
        std::int32_t time;
        std::int32_t delay;
        std::int32_t sum;
    };
    // Max - 100 plus 100 lands exactly on Max; Max - 99 plus 100 would be one past it and is held.
    // Min plus Max is -1, since opposite signs can't overflow.
    const Case cases[] = {
        {0, 100, 100},        {-100, 100, 0},  {Max - 100, 100, Max}, {Max - 99, 100, Max},
        {Max - 1, 100, Max},  {Max, 100, Max}, {Max, Max, Max},       {Max, -100, Max - 100},
        {Min + 1, -100, Min}, {Min, -1, Min},  {Min, Max, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SaturatingAddMs(c.time, c.delay), c.sum) << c.time << " + " << c.delay;
}
