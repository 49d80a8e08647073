/*
 * Steps a per-thread linear congruential state modulo 2^32; after seed 1 the first draw is 41.
 */
#include "core/KivRand.h"

namespace {

thread_local std::uint32_t state = 1;

} // namespace

int KivRand()
{
    state = state * 214013u + 2531011u;
    return static_cast<int>((state >> 16) & 0x7FFF);
}

void KivSeedRand(std::uint32_t seed)
{
    state = seed;
}
