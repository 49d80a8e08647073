// The game clock over a timer the test sets: scaling from the last rebase, rebases only past
// 100 ms, GetTimeAt leaving the base alone, and saturation at the ends of the int32 range.
#include "app/GameClock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr std::int32_t Max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t Min = std::numeric_limits<std::int32_t>::min();

struct Reading {
    bool at; // GetTimeAt(now) rather than GetTime with the timer at now
    std::int32_t now;
    double scale;
    std::int32_t expected;
};

struct ClockCase {
    const char* what;
    std::vector<Reading> readings;
};

class GameClockCases : public ::testing::TestWithParam<ClockCase> { };

TEST_P(GameClockCases, GiveTheirTimes)
{
    std::atomic<double> scale{1.0};
    std::int32_t now = 0;
    GameClock clock(scale, [&] { return now; });
    int step = 0;
    for (const Reading& r : GetParam().readings) {
        SCOPED_TRACE("reading " + std::to_string(step++));
        scale = r.scale;
        now = r.now;
        EXPECT_EQ(r.at ? clock.GetTimeAt(r.now) : clock.GetTime(), r.expected);
    }
}

constexpr bool Now = false;
constexpr bool At = true;

INSTANTIATE_TEST_SUITE_P(
    Clock, GameClockCases,
    ::testing::Values(
        ClockCase{"FirstReadingIsZero", {{Now, 12345, 1.0, 0}, {Now, 12346, 1.0, 1}}},
        ClockCase{"ScaleZeroStandsStill", {{Now, 1000, 0.0, 0}, {Now, 1050, 0.0, 0}, {Now, 1500, 0.0, 0}}},
        ClockCase{"ScaleOneFollowsTheTimer",
                  {{Now, 1000, 1.0, 0}, {Now, 1050, 1.0, 50}, {Now, 1300, 1.0, 300}, {Now, 1301, 1.0, 301}}},
        // The last rebase 80 ms back: half scale gives 40 ms less for that interval.
        ClockCase{"HalfScaleAppliesFromTheLastRebase",
                  {{Now, 1000, 1.0, 0}, {Now, 1150, 1.0, 150}, {Now, 1230, 0.5, 190}}},
        // Exactly 100 ms keeps the base: the doubled scale reaches back to it.
        ClockCase{"NoRebaseAtExactly100",
                  {{Now, 500, 1.0, 0}, {Now, 600, 1.0, 100}, {Now, 600, 2.0, 200}, {Now, 650, 1.0, 150}}},
        ClockCase{"RebasePast100",
                  {{Now, 500, 1.0, 0}, {Now, 601, 1.0, 101}, {Now, 601, 2.0, 101}, {Now, 611, 2.0, 121}}},
        ClockCase{"GetTimeAtNeverRebases",
                  {{Now, 1000, 1.0, 0}, {At, 1500, 1.0, 500}, {Now, 1050, 2.0, 100}, {At, 900, 1.0, -100}}},
        ClockCase{"GetTimeAtStartsTheClock", {{At, 700, 1.0, 0}, {Now, 750, 1.0, 50}}},
        ClockCase{"SaturatesHigh", {{Now, 1000, 1.0, 0}, {Now, 1001, 1e30, Max}, {Now, 1002, 1.0, 2}}},
        ClockCase{"SaturatesLow", {{Now, 1000, 1.0, 0}, {Now, 1001, -1e30, Min}}},
        ClockCase{"SaturatedRebaseStaysAtTheEnd", {{Now, 1000, 1.0, 0}, {Now, 1200, 1e30, Max}, {Now, 1201, 1.0, Max}}},
        ClockCase{"NoNumberCountsAsZero",
                  {{Now, 1000, 1.0, 0}, {Now, 1150, 1.0, 150}, {Now, 1180, std::nan(""), 150}}}),
    [](const auto& info) { return std::string(info.param.what); });

} // namespace
