#include "ai/runtime/AiRandom.h"
#include "ai/AIContext.h"
#include "tests/ai/support/FakeGame.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

TEST(AiRandom, NextRandom16RunsTheShiftRegister)
{
    struct Case {
        std::uint16_t state;
        std::vector<std::uint16_t> draws;
    };
    const Case cases[] = {
        {1, {0x1680, 0x0168, 0xB416}},
        // A zero state restarts at 0x82B1 without stepping.
        {0, {0x82B1}},
    };
    for (const Case& c : cases) {
        std::uint16_t state = c.state;
        for (const std::uint16_t expected : c.draws) {
            EXPECT_EQ(NextRandom16(state), expected) << "from " << c.state;
            EXPECT_EQ(state, expected);
        }
    }
}

TEST(AiRandom, RandomUpToDrawsIntoBuckets)
{
    struct Case {
        std::int32_t n;
        std::uint16_t state;
        std::int32_t result;
        std::uint16_t stateAfter;
    };
    const Case cases[] = {
        // r = 5760, width 655.
        {100, 1, 8, 0x1680},
        // No draw below 1.
        {0, 1, 0, 1},
        {-5, 1, -5, 1},
        // r = 0x82B1 = 33457: width 1 for 65535.
        {65535, 0, 33457, 0x82B1},
        // Above the generator's range the draw is capped to it, never divided by zero.
        {70000, 0, 33457, 0x82B1},
        {2, 0, 1, 0x82B1},
    };
    for (const Case& c : cases) {
        std::uint16_t state = c.state;
        EXPECT_EQ(RandomUpTo(c.n, state), c.result) << "n " << c.n;
        EXPECT_EQ(state, c.stateAfter) << "n " << c.n;
    }
}

TEST(AiRandom, TheContextSeedsFromTheGameClock)
{
    struct Case {
        std::int32_t clockMs;
        std::uint16_t state;
    };
    // The clock modulo 65535, as an unsigned value.
    const Case cases[] = {{65535, 0}, {65536, 1}, {70000, 4465}, {-1, 0}};
    for (const Case& c : cases) {
        FakeGame game;
        game.SetClock(c.clockMs);
        const auto context = AIContext::Create(game.Owner(), FakeGame::Table());
        EXPECT_EQ(context->RandomState(), c.state) << "clock " << c.clockMs;
    }
}

} // namespace
