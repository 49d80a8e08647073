/*
 * Checks which events a queue releases, in what order, and who deletes them. Events carry an
 * integer tag through Post, and PopDue hands ownership back, so order is compared as lists of
 * tags. Deletion is counted through an int pointer passed in with the event, which must outlive
 * both event and queue. The later tests post from inside an event's destructor, while the queue is
 * being flushed or destroyed.
 */
#include "TestEvents.h"
#include "tests/support/TestAppContext.h"

#include "core/EventQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <utility>
#include <vector>

namespace {

std::unique_ptr<Event> Tagged(std::int32_t tag, int* deletions = nullptr)
{
    return std::make_unique<TestEvent>(17, tag, deletions);
}

std::int32_t TagOf(const Event& event)
{
    // The cast is unchecked, so only events made by Tagged may be passed in.
    return static_cast<const TestEvent&>(event).value;
}

std::vector<std::int32_t> DrainTags(EventQueue& queue)
{
    std::vector<std::int32_t> tags;
    // An event is due only at a later time than its own, so one posted at the largest int32 would
    // stay behind; the times used in these tests are far smaller.
    while (auto event = queue.PopDue(std::numeric_limits<std::int32_t>::max()))
        tags.push_back(TagOf(*event));
    return tags;
}

} // namespace

TEST(EventQueue, AnEventIsDueOnlyStrictlyAfterItsTime)
{
    EventQueue queue;
    queue.Post(100, Tagged(1));
    EXPECT_EQ(queue.PopDue(99), nullptr);
    EXPECT_EQ(queue.PopDue(100), nullptr);
    auto event = queue.PopDue(101);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->time, 100);
    EXPECT_TRUE(queue.Empty());
    EXPECT_EQ(queue.PopDue(1000), nullptr);
}

TEST(EventQueue, EventsLeaveInTimeOrderComparedAsSignedTimes)
{
    EventQueue queue;
    queue.Post(30, Tagged(30));
    queue.Post(10, Tagged(10));
    queue.Post(20, Tagged(20));
    // Compared as unsigned, -5 would be the largest time and leave last instead of first.
    queue.Post(-5, Tagged(-5));
    EXPECT_EQ(DrainTags(queue), (std::vector<std::int32_t>{-5, 10, 20, 30}));
}

TEST(EventQueue, PostStampsTimeAndOwner)
{
    TestAppContext app;
    app.GameTimeQueue().Post(42, Tagged(1));
    auto event = app.GameTimeQueue().PopDue(43);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->time, 42);
    EXPECT_EQ(event->owner, &app);
}

// Equal times leave in the order of the binary heap, exactly as std::push_heap and std::pop_heap
// with a greater-than on the time give it, through any mix of posts and pops.
TEST(EventQueue, EqualTimesLeaveInTheStandardHeapsOrder)
{
    std::mt19937 random(4);
    for (int round = 0; round < 20; ++round) {
        EventQueue queue;
        std::vector<std::pair<std::int32_t, std::int32_t>> model;
        // The standard heap keeps its greatest element in front, so ordering by greater-than puts
        // the earliest time there. Tags are left out of the comparison, which leaves ties to the
        // heap's own moves.
        const auto later = [](const auto& a, const auto& b) { return a.first > b.first; };
        std::vector<std::int32_t> expected;
        std::vector<std::int32_t> got;
        std::int32_t tag = 0;
        for (int step = 0; step < 400; ++step) {
            // An empty model forces a post, so the pop branch has an event to dereference.
            if (random() % 3 != 0 || model.empty()) {
                // Only eight times over 400 steps, so ties are frequent.
                const auto time = static_cast<std::int32_t>(random() % 8);
                queue.Post(time, Tagged(tag));
                model.emplace_back(time, tag);
                std::push_heap(model.begin(), model.end(), later);
                ++tag;
            } else {
                std::pop_heap(model.begin(), model.end(), later);
                expected.push_back(model.back().second);
                model.pop_back();
                // 100 is past every posted time. The popped event lives until the end of this
                // statement, long enough for its tag to be read.
                got.push_back(TagOf(*queue.PopDue(100)));
            }
        }
        while (!model.empty()) {
            std::pop_heap(model.begin(), model.end(), later);
            expected.push_back(model.back().second);
            model.pop_back();
        }
        for (std::int32_t t : DrainTags(queue))
            got.push_back(t);
        ASSERT_EQ(got, expected) << "round " << round;
    }
}

TEST(EventQueue, FlushDeletesEachEventOnceAndEmptiesTheQueue)
{
    int deletions = 0;
    EventQueue queue;
    // Time 1 appears twice, so equal times must still count as two separate deletions.
    for (std::int32_t t : {5, 1, 9, 1})
        queue.Post(t, Tagged(t, &deletions));
    queue.Flush();
    EXPECT_EQ(deletions, 4);
    EXPECT_TRUE(queue.Empty());
    EXPECT_EQ(queue.PopDue(100), nullptr);
    queue.Flush();
    EXPECT_EQ(deletions, 4);
}

TEST(EventQueue, DestroyingAQueueDeletesWhatItStillHolds)
{
    int deletions = 0;
    {
        EventQueue queue;
        queue.Post(1, Tagged(1, &deletions));
        queue.Post(2, Tagged(2, &deletions));
    }
    EXPECT_EQ(deletions, 2);
}

namespace {

// An event whose destructor posts on the queue it was flushed from; what it posts counts its own
// deletion.
class PostingOnDeletion : public Event {
public:
    explicit PostingOnDeletion(EventQueue& queue, int* deletions = nullptr) : queue_(queue), deletions_(deletions) { }
    // Posts a plain tagged event, not another of this class, so the chain ends after one post. The
    // queue reference must still be usable when this runs.
    ~PostingOnDeletion() override { queue_.Post(7, Tagged(7, deletions_)); }

private:
    EventQueue& queue_;
    int* deletions_;
};

} // namespace

TEST(EventQueue, AnEventDeletedByFlushMayPost)
{
    EventQueue queue;
    queue.Post(1, std::make_unique<PostingOnDeletion>(queue));
    queue.Flush();
    // The one event left is the tagged one posted during the flush; the flushed event itself is
    // gone.
    EXPECT_EQ(queue.Size(), 1u);
}

// The queue's own destruction deletes its events the same way: one alone in the queue, so that its
// post would have to grow the storage being destroyed.
TEST(EventQueue, AnEventDeletedWithItsQueueMayPostIntoIt)
{
    int deletions = 0;
    {
        EventQueue queue;
        queue.Post(1, std::make_unique<PostingOnDeletion>(queue, &deletions));
    }
    // The posting event does not count itself, so 1 means that the event it added during
    // destruction was deleted too.
    EXPECT_EQ(deletions, 1);
}
