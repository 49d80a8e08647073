// The render token: an auto-reset event that starts set and lets one taker through per Set.
#include "core/AutoResetEvent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

TEST(AutoResetEvent, StartsSetAndResetsWhenTaken)
{
    AutoResetEvent token;
    EXPECT_TRUE(token.Wait(0));
    EXPECT_FALSE(token.Wait(0));
    // A negative timeout polls like zero; it does not mean waiting forever.
    EXPECT_FALSE(token.Wait(-5));
    EXPECT_FALSE(token.Wait(10));
    token.Set();
    // A second Set on an event already set adds nothing, so one Wait succeeds and the next fails.
    token.Set();
    EXPECT_TRUE(token.Wait(0));
    EXPECT_FALSE(token.Wait(0));

    AutoResetEvent unset(false);
    EXPECT_FALSE(unset.Wait(0));
    unset.Set();
    unset.Reset();
    EXPECT_FALSE(unset.Wait(0));
}

TEST(AutoResetEvent, EachSetReleasesExactlyOneWaiter)
{
    AutoResetEvent token(false);
    AutoResetEvent counted(false);
    std::atomic<int> through{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i) {
        waiters.emplace_back([&] {
            if (token.Wait(60000)) {
                ++through;
                counted.Set();
            }
        });
    }
    for (int released = 1; released <= 3; ++released) {
        token.Set();
        // Waiting here keeps the Sets apart: without it two could merge and leave a waiter stuck
        // until its timeout. The count rises before counted is set, so the load sees it.
        ASSERT_TRUE(counted.Wait(60000));
        EXPECT_EQ(through.load(), released);
    }
    for (std::thread& t : waiters) {
        t.join();
    }
    EXPECT_FALSE(token.Wait(0));
}

} // namespace
