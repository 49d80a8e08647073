// Timers of the sound library: by hand, and on their own thread (so also under ThreadSanitizer).
#include "platform/audio/TimerService.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace {

// Checks the manual and the threaded timer service through callbacks that leave a trace of each
// call. A timer is registered, given its user pointer and period, and only then started. The
// manual clock moves by Advance alone, so exact due times can be compared; the threaded service is
// watched through atomics that the tests poll for a limited time.
struct Calls {
    std::vector<std::int64_t> at; // manual clock at each call
    ManualTimerService* clock = nullptr;
    TimerService* service = nullptr;
    TimerHandle self = NoTimer;
};

void Record(void* user)
{
    auto* calls = static_cast<Calls*>(user);
    // Now() inside the callback gives the due time, not the end of the Advance under way: 6000
    // rather than 8500 in the first test.
    calls->at.push_back(calls->clock->Now());
}

void RecordAndRelease(void* user)
{
    auto* calls = static_cast<Calls*>(user);
    // Only the number of calls counts here, and clock is left null by the test that uses this
    // callback, so a plain 0 is stored.
    calls->at.push_back(0);
    calls->service->Release(calls->self);
}

// Written on the timer thread and read on the test thread, hence atomic. They outlive a single
// test, so each test resets the ones it uses.
std::atomic<int> ticks{0};
std::atomic<bool> inCallback{false};
std::atomic<bool> callbackDone{false};

void Tick(void*)
{
    ticks.fetch_add(1);
}

void SlowTick(void*)
{
    inCallback = true;
    // The pause holds the callback open long enough for the test to call Release in the middle of
    // it.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    callbackDone = true;
}

} // namespace

TEST(ManualTimers, AStartedTimerFiresEveryPeriodAtItsDueTime)
{
    ManualTimerService timers;
    Calls calls;
    calls.clock = &timers;
    const TimerHandle t = timers.Register(Record);
    ASSERT_NE(t, NoTimer);
    timers.SetUser(t, &calls);
    timers.SetPeriod(t, 1000);
    // Time spent before Start does not count towards the period. Started at 5000, the timer is due
    // at 6000, 7000 and 8000, and the clock stops at 8500, short of a fourth call.
    timers.Advance(5000);
    EXPECT_TRUE(calls.at.empty()) << "not started";
    timers.Start(t);
    timers.Advance(3500);
    EXPECT_EQ(calls.at, (std::vector<std::int64_t>{6000, 7000, 8000}));
    timers.Stop(t);
    timers.Advance(5000);
    EXPECT_EQ(calls.at.size(), 3u);
}

TEST(ManualTimers, PeriodsPastThe32BitRangeFireOnTime)
{
    // A CD track of 40 minutes.
    constexpr std::int64_t Period = 40ll * 60 * 1000 * 1000;
    // The period is 2,400,000,000 microseconds, above the signed 32-bit limit of 2,147,483,647.
    ManualTimerService timers;
    Calls calls;
    calls.clock = &timers;
    const TimerHandle t = timers.Register(Record);
    timers.SetUser(t, &calls);
    timers.SetPeriod(t, Period);
    timers.Start(t);
    timers.Advance(Period - 1);
    EXPECT_TRUE(calls.at.empty());
    timers.Advance(1);
    EXPECT_EQ(calls.at, std::vector<std::int64_t>{Period});
}

TEST(ManualTimers, NoPeriodNeverFiresAndACallbackMayReleaseItsTimer)
{
    ManualTimerService timers;
    Calls idle;
    idle.clock = &timers;
    const TimerHandle quiet = timers.Register(Record);
    timers.SetUser(quiet, &idle);
    timers.Start(quiet);

    Calls once;
    once.service = &timers;
    once.self = timers.Register(RecordAndRelease);
    timers.SetUser(once.self, &once);
    timers.SetPeriod(once.self, 10);
    timers.Start(once.self);
    // Room for ten periods of 10, yet one call is expected because the first one releases its own
    // timer.
    timers.Advance(100);
    EXPECT_TRUE(idle.at.empty());
    EXPECT_EQ(once.at.size(), 1u);
}

TEST(ManualTimers, TheTableIsLimitedAndReleasedSlotsServeAgain)
{
    ManualTimerService timers;
    EXPECT_EQ(timers.Register(nullptr), NoTimer);
    std::vector<TimerHandle> all;
    for (std::size_t i = 0; i < TimerService::MaxTimers; ++i)
        all.push_back(timers.Register(Tick));
    EXPECT_EQ(timers.Register(Tick), NoTimer);
    timers.Release(all[3]);
    // The freed slot returns under the same handle value, so a handle kept after Release may name
    // someone else's timer.
    EXPECT_EQ(timers.Register(Tick), all[3]);
    timers.ReleaseAll();
    EXPECT_NE(timers.Register(Tick), NoTimer);
    // Calls on handles that name nothing are ignored.
    timers.Start(-7);
    timers.SetPeriod(999, 5);
    timers.Release(NoTimer);
}

TEST(ThreadTimers, TheThreadCallsAStartedTimerAgainAndAgain)
{
    ticks = 0;
    ThreadTimerService timers;
    const TimerHandle t = timers.Register(Tick);
    timers.SetPeriod(t, 1000);
    timers.Start(t);
    for (int i = 0; i < 2000 && ticks.load() < 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GE(ticks.load(), 3);
    timers.Release(t);
    // No call may be running or follow once Release has returned, so this count must still hold
    // after 20 ms.
    const int after = ticks.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(ticks.load(), after);
}

TEST(ThreadTimers, ReleaseWaitsForACallInProgress)
{
    inCallback = false;
    callbackDone = false;
    ThreadTimerService timers;
    const TimerHandle t = timers.Register(SlowTick);
    timers.SetPeriod(t, 100);
    timers.Start(t);
    for (int i = 0; i < 2000 && !inCallback.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Without a callback known to be running, the check after Release would prove nothing.
    ASSERT_TRUE(inCallback.load());
    timers.Release(t);
    EXPECT_TRUE(callbackDone.load());
}
