// The game clock read from four threads at once while its base moves on every few readings: no
// reader ever sees its clock run backwards, which a base and a game time written apart would do.
#include "app/GameClock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace {

TEST(GameClockThreads, EachReaderSeesANonDecreasingClock)
{
    std::atomic<double> scale{1.0};
    // Every reading moves the timer on, so rebases race with readers all the time.
    std::atomic<std::int32_t> timer{1000};
    GameClock clock(scale, [&] { return timer.fetch_add(37); });
    clock.GetTime();

    constexpr int Readers = 4;
    constexpr int Readings = 20000;
    std::vector<int> backwards(Readers, 0);
    std::vector<std::thread> threads;
    for (int r = 0; r < Readers; ++r) {
        threads.emplace_back([&, r] {
            std::int32_t last = 0;
            for (int i = 0; i < Readings; ++i) {
                const std::int32_t now = clock.GetTime();
                backwards[r] += now < last ? 1 : 0;
                last = now;
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    for (int r = 0; r < Readers; ++r)
        EXPECT_EQ(backwards[r], 0) << "reader " << r;
}

} // namespace
