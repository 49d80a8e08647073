// The frame limit on a clock of the test's own: frames that come early wait out the rest of the
// period, in step with the schedule; a late frame starts it afresh without a wait.
#include "platform/FramePacer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

struct FakeTime {
    nanoseconds now{milliseconds(1000)};
    std::vector<nanoseconds> sleeps;

    FramePacer Pacer(int framesPerSecond)
    {
        return FramePacer(
            framesPerSecond, [this] { return now; },
            [this](nanoseconds span) {
                sleeps.push_back(span);
                now += span;
            });
    }
};

TEST(FramePacerTest, FramesWaitOutTheirPeriodAndALateOneStartsAfresh)
{
    struct Case {
        const char* what;
        std::vector<int> workMs; // time spent on each frame before it is shown
        std::vector<int> sleepMs; // the waits that follow the frames
    };
    const Case cases[] = {
        {"the first frame never waits", {0}, {}},
        {"fast frames wait out the rest of 20 ms", {0, 5, 5, 5}, {15, 15, 15}},
        {"a frame on time does not wait", {0, 20, 20}, {}},
        {"a late frame waits not and the next keeps its own period", {0, 35, 5}, {15}},
        {"an idle menu frame waits a whole period", {0, 0, 0}, {20, 20}},
    };
    for (const Case& c : cases) {
        FakeTime time;
        FramePacer pacer = time.Pacer(50);
        for (const int work : c.workMs) {
            time.now += milliseconds(work);
            pacer.FrameShown();
        }
        std::vector<nanoseconds> expected;
        for (const int ms : c.sleepMs)
            expected.push_back(milliseconds(ms));
        EXPECT_EQ(time.sleeps, expected) << c.what;
    }
}

TEST(FramePacerTest, ThePeriodFollowsTheRateAndARateBelowOneCountsAsOne)
{
    FakeTime time;
    EXPECT_EQ(time.Pacer(60).Period(), nanoseconds(16666666));
    EXPECT_EQ(time.Pacer(0).Period(), nanoseconds(std::chrono::seconds(1)));
    EXPECT_EQ(time.Pacer(-5).Period(), nanoseconds(std::chrono::seconds(1)));
}

} // namespace
