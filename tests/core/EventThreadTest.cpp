// Several threads post while one pops, and several threads share a pool: run under
// ThreadSanitizer as well.
#include "tests/support/TestAppContext.h"

#include "core/Event.h"
#include "core/EventQueue.h"
#include "core/ObjectPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace {

// Carries a number unique across producers, so the popping side can tell a lost event from a
// duplicated one. The counter is not owned and must outlive the event.
class NumberedEvent : public Event {
public:
    NumberedEvent(int number, std::atomic<int>* executed) : number(number), executed_(executed) { }
    void Execute() override { executed_->fetch_add(1, std::memory_order_relaxed); }
    int number;

private:
    std::atomic<int>* executed_;
};

} // namespace

TEST(EventQueueThreads, EveryEventPostedFromManyThreadsIsPoppedOnce)
{
    constexpr int Producers = 4;
    constexpr int PerProducer = 5000;
    TestAppContext app;
    EventQueue& queue = app.RealTimeQueue();
    std::atomic<int> executed{0};
    std::atomic<int> producersDone{0};

    std::vector<std::thread> producers;
    for (int p = 0; p < Producers; ++p) {
        // p is captured by value because the loop changes it while threads run; the rest is shared
        // by reference and stays alive until the joins below.
        producers.emplace_back([&, p] {
            std::mt19937 random(static_cast<unsigned>(p + 1));
            for (int i = 0; i < PerProducer; ++i) {
                const auto time = static_cast<std::int32_t>(random() % 1000);
                // Producer 2 at i = 3 makes number 10003, so the producers' ranges do not overlap
                // and together fill 0 to 19999.
                queue.Post(time, std::make_unique<NumberedEvent>(p * PerProducer + i, &executed));
            }
            producersDone.fetch_add(1);
        });
    }

    // The game thread's side: pop what is due, run it, delete it.
    std::vector<int> seen(Producers * PerProducer, 0);
    int popped = 0;
    for (;;) {
        // Read before draining, not after. If it were read after, a producer could post its last
        // event and finish between the drain and the check, and the loop would end with that event
        // still queued.
        const bool finished = producersDone.load() == Producers;
        // Starts afresh on each pass, since order is only checked within the final drain. While
        // producers still run, an earlier time may be posted after a later one was popped.
        std::int32_t last = std::numeric_limits<std::int32_t>::min();
        while (auto event = queue.PopDue(std::numeric_limits<std::int32_t>::max())) {
            EXPECT_EQ(event->owner, &app);
            // Once nobody posts any more, what is left comes out in time order.
            if (finished) {
                EXPECT_GE(event->time, last);
                last = event->time;
            }
            event->Execute();
            ++seen[static_cast<NumberedEvent&>(*event).number];
            ++popped;
        }
        if (finished)
            break;
        std::this_thread::yield();
    }
    for (auto& t : producers)
        t.join();

    EXPECT_EQ(popped, Producers * PerProducer);
    EXPECT_EQ(executed.load(), Producers * PerProducer);
    for (int count : seen)
        ASSERT_EQ(count, 1);
    EXPECT_TRUE(queue.Empty());
}

TEST(ObjectPoolThreads, BlocksSharedByManyThreadsStayTheirOwners)
{
    constexpr int Threads = 4;
    constexpr int Rounds = 20000;
    ObjectPool pool(64);
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < Threads; ++t) {
        threads.emplace_back([&, t] {
            std::mt19937 random(static_cast<unsigned>(t + 10));
            std::vector<std::pair<unsigned char*, std::size_t>> held;
            // Stamps are 1 to 4, one for each thread, so a block handed to two threads at once can
            // show up as a foreign byte.
            const auto stamp = static_cast<unsigned char>(t + 1);
            for (int i = 0; i < Rounds; ++i) {
                // Events take the process pool the same way.
                if (i % 8 == 0)
                    std::make_unique<Event>()->time = i;
                // With 32 blocks held, or on the other half of the draws, a held block is freed
                // instead; with none held the round does nothing more.
                if (held.size() < 32 && random() % 2 == 0) {
                    // Sizes run from 0 to 599. A block of size 0 must also be live, though no byte
                    // of it is stamped.
                    const std::size_t n = random() % 600;
                    auto* block = static_cast<unsigned char*>(pool.Alloc(n));
                    if (!ObjectPool::IsLive(block))
                        failures.fetch_add(1);
                    std::memset(block, stamp, n);
                    held.emplace_back(block, n);
                } else if (!held.empty()) {
                    const std::size_t k = random() % held.size();
                    auto [block, n] = held[k];
                    // The stamp is checked before the block goes back, while this thread still
                    // owns it. The first wrong byte ends the scan, so a damaged block counts once.
                    for (std::size_t j = 0; j < n; ++j)
                        if (block[j] != stamp) {
                            failures.fetch_add(1);
                            break;
                        }
                    // Free is given the same size that Alloc was, which is why each size is kept
                    // beside its pointer.
                    pool.Free(block, n);
                    // Fills the gap with the last entry, so removal moves nothing else; if k is
                    // the last entry it is copied onto itself.
                    held[k] = held.back();
                    held.pop_back();
                }
            }
            for (auto [block, n] : held)
                pool.Free(block, n);
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0);
}
