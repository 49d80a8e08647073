/*
 * Holds the random generator to the platform's known sequence for seed 1, to the range 0 to 32767,
 * and to separate state for each thread.
 */
#include "core/KivRand.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

std::vector<int> Draws(int count)
{
    std::vector<int> values;
    for (int i = 0; i < count; ++i)
        values.push_back(KivRand());
    return values;
}

} // namespace

TEST(KivRand, FollowsThePlatformSequenceFromSeedOne)
{
    KivSeedRand(1);
    EXPECT_EQ(Draws(5), (std::vector<int>{41, 18467, 6334, 26500, 19169}));
    KivSeedRand(1);
    EXPECT_EQ(KivRand(), 41);
}

TEST(KivRand, StaysInRangeWhateverTheSeed)
{
    KivSeedRand(0xFFFFFFFFu);
    for (int value : Draws(1000)) {
        EXPECT_GE(value, 0);
        EXPECT_LE(value, 32767);
    }
}

// A thread starts as if seeded with 1, and draws on one thread do not move another's sequence.
TEST(KivRandThreads, EachThreadHasItsOwnSequence)
{
    KivSeedRand(99);
    const int before = KivRand();
    std::vector<int> first;
    std::vector<int> second;
    // Neither thread seeds, so both must start from the default. Each fills its own vector, which
    // is read only after both joins, so no lock is needed.
    std::thread a([&] { first = Draws(200); });
    std::thread b([&] { second = Draws(200); });
    a.join();
    b.join();
    EXPECT_EQ(first, second);
    EXPECT_EQ(std::vector<int>(first.begin(), first.begin() + 5), (std::vector<int>{41, 18467, 6334, 26500, 19169}));
    KivSeedRand(99);
    EXPECT_EQ(KivRand(), before);
}
