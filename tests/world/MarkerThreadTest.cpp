/*
 * Checks that marker lists handed over for deletion on another thread stay alive in the real-time
 * queue until the render thread executes their event or flushes the queue.
 */
#include "MarkerTestSupport.h"

#include "tests/support/TestAppContext.h"

#include "world/DrawableList.h"
#include "world/Markers.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

std::unique_ptr<DrawableList> ProbedList(const std::shared_ptr<std::atomic<bool>>& deleted)
{
    auto list = std::make_unique<DrawableList>();
    list->Append(std::make_unique<DeletionProbe>(deleted));
    return list;
}

TEST(MarkerThreadTest, ListDeletedOffTheRenderThreadWaitsForTheRenderThread)
{
    TestAppContext app;
    app.systemTime = 1234;
    auto ran = std::make_shared<std::atomic<bool>>(false);
    auto flushed = std::make_shared<std::atomic<bool>>(false);
    std::thread navigation([&] {
        DeleteMarkerList(app, ProbedList(ran));
        DeleteMarkerList(app, ProbedList(flushed));
    });
    navigation.join();
    EXPECT_FALSE(*ran);
    EXPECT_FALSE(*flushed);
    ASSERT_EQ(app.RealTimeQueue().Size(), 2u);

    // The render thread runs the first when it is due and flushes the other.
    std::unique_ptr<Event> event = app.RealTimeQueue().PopDue(1235);
    // PopDue hands out events earlier than its argument, so 1235 is needed for time 1234.
    ASSERT_TRUE(event);
    EXPECT_EQ(event->time, 1234);
    event->Execute();
    event.reset();
    // Both events have the same time, so the test asks just that one of the two lists is gone, not
    // which.
    EXPECT_NE(*ran, *flushed);
    app.RealTimeQueue().Flush();
    EXPECT_TRUE(*ran);
    EXPECT_TRUE(*flushed);
}

} // namespace
