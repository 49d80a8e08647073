#pragma once
// What the motion sweeps of one world found in their objects' collision caches, for diagnostics:
// how many candidate triangles a cache held after each sweep, on average and at most, and how
// often it held the whole capacity (so the next query had to search the room again). The world
// hands out one; only the game thread's tick writes it.
#include "world/Contact.h"

#include <cstdint>

struct SweepStats {
    double meanCandidates = 0.0;
    std::int64_t belowLimit = 0;
    std::int64_t atLimit = 0;
    std::int32_t largest = 0;

    std::int64_t Sweeps() const { return belowLimit + atLimit; }
    void Record(std::int32_t candidates)
    {
        (candidates < CollisionCache::Capacity ? belowLimit : atLimit) += 1;
        meanCandidates += (candidates - meanCandidates) / static_cast<double>(Sweeps());
        if (candidates > largest)
            largest = candidates;
    }
};
