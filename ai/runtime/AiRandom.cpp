/*
 * Steps a shift register held in the caller's word and scales its output to a range by dividing it
 * into equal buckets.
 */
#include "ai/runtime/AiRandom.h"

#include <algorithm>

std::uint16_t NextRandom16(std::uint16_t& state)
{
    if (state == 0) {
        state = 0x82B1;
        return state;
    }
    for (int step = 0; step < 4; ++step) {
        const bool out = (state & 1) != 0;
        state = static_cast<std::uint16_t>(state >> 1);
        if (out)
            state ^= 0xB400;
    }
    return state;
}

std::int32_t RandomUpTo(std::int32_t n, std::uint16_t& state)
{
    if (n < 1)
        return n;
    // Above 65535 the width would be 0: the draw is capped to the generator's range.
    const std::int32_t bound = std::min(n, 65535);
    const std::int32_t r = NextRandom16(state);
    const std::int32_t width = 65535 / bound;
    // For n = 40000 the width is 1, so r can exceed the bound and must be held to it.
    return std::min(r / width, bound);
}
