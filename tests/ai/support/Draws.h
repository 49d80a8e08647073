#pragma once
// A random state from which the context's next RandomUpTo(n) draws k, for tests that must steer
// a random choice.
#include "ai/runtime/AiRandom.h"

#include <gtest/gtest.h>

#include <cstdint>

inline std::uint16_t SeedDrawing(std::int32_t n, std::int32_t k)
{
    for (std::uint32_t seed = 1; seed <= 0xffff; ++seed) {
        std::uint16_t state = static_cast<std::uint16_t>(seed);
        if (RandomUpTo(n, state) == k)
            return static_cast<std::uint16_t>(seed);
    }
    ADD_FAILURE() << "no seed draws " << k << " of " << n;
    return 0;
}
