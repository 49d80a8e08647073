#include "core/ObjectPool.h"
#include "core/Event.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

// Returns a block of the first size to a fresh pool and asks for the second.
struct ClassCase {
    std::size_t freed;
    std::size_t asked;
    bool sameBlock;
};

class PoolClasses : public ::testing::TestWithParam<ClassCase> { };

} // namespace

TEST_P(PoolClasses, AFreedBlockServesItsClassOnly)
{
    const ClassCase c = GetParam();
    ObjectPool pool(64);
    void* first = pool.Alloc(c.freed);
    pool.Free(first, c.freed);
    void* second = pool.Alloc(c.asked);
    EXPECT_EQ(second == first, c.sameBlock) << c.freed << " then " << c.asked;
    EXPECT_TRUE(ObjectPool::IsLive(second));
    pool.Free(second, c.asked);
}

INSTANTIATE_TEST_SUITE_P(ObjectPool, PoolClasses,
                         ::testing::Values(ClassCase{52, 49, true}, ClassCase{52, 52, true}, ClassCase{52, 56, true},
                                           ClassCase{52, 48, false}, ClassCase{52, 57, false}, ClassCase{45, 48, true},
                                           ClassCase{48, 44, true}, ClassCase{45, 41, true}, ClassCase{45, 40, false},
                                           ClassCase{0, 0, true}, ClassCase{504, 497, true},
                                           ClassCase{504, 505, false}));

TEST(ObjectPool, TheLiveMarkIsKeptOutsideTheObject)
{
    ObjectPool pool(64);
    auto* block = static_cast<unsigned char*>(pool.Alloc(24));
    // Whatever the object holds cannot make it look dead or alive.
    std::memset(block, 0x00, 24);
    EXPECT_TRUE(ObjectPool::IsLive(block));
    std::memset(block, 0xCD, 24);
    pool.Free(block, 24);
    EXPECT_FALSE(ObjectPool::IsLive(block));
    void* again = pool.Alloc(24);
    ASSERT_EQ(again, block);
    EXPECT_TRUE(ObjectPool::IsLive(again));
    pool.Free(again, 24);
}

TEST(ObjectPool, PurgeEmptiesEveryListAndLeavesBlocksInUse)
{
    ObjectPool pool(64);
    void* kept = pool.Alloc(100);
    std::memset(kept, 0x5A, 100);
    for (std::size_t n : {8, 16, 52, 504, 600}) {
        void* a = pool.Alloc(n);
        void* b = pool.Alloc(n);
        pool.Free(a, n);
        pool.Free(b, n);
    }
    EXPECT_EQ(pool.FreeBlockCount(), 10u);
    pool.Purge();
    EXPECT_EQ(pool.FreeBlockCount(), 0u);
    EXPECT_TRUE(ObjectPool::IsLive(kept));
    EXPECT_EQ(static_cast<unsigned char*>(kept)[99], 0x5A);
    // The next block comes from the heap: giving it back is the only thing in the lists.
    void* fresh = pool.Alloc(52);
    EXPECT_EQ(pool.FreeBlockCount(), 0u);
    pool.Free(fresh, 52);
    pool.Free(kept, 100);
    EXPECT_EQ(pool.FreeBlockCount(), 2u);
}

TEST(ObjectPool, RequestsAboveTheClassesGetHeaderedBlocksThatAreReused)
{
    ObjectPool pool(64);
    EXPECT_EQ(pool.MaxClassSize(), 504u);
    auto* big = static_cast<unsigned char*>(pool.Alloc(4000));
    std::memset(big, 0x11, 4000);
    EXPECT_TRUE(ObjectPool::IsLive(big));
    pool.Free(big, 4000);
    EXPECT_FALSE(ObjectPool::IsLive(big));
    EXPECT_EQ(pool.FreeBlockCount(), 1u);
    void* larger = pool.Alloc(5000);
    EXPECT_NE(larger, big);
    void* smaller = pool.Alloc(600);
    EXPECT_EQ(smaller, big);
    pool.Free(larger, 5000);
    pool.Free(smaller, 600);
}

TEST(ObjectPool, BlocksAreAlignedForAnyObject)
{
    ObjectPool pool(64);
    for (std::size_t n : {1, 8, 13, 100, 504, 505, 3000}) {
        void* block = pool.Alloc(n);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % alignof(std::max_align_t), 0u) << n;
        pool.Free(block, n);
    }
}

TEST(ObjectPool, ASecondFreeOfABlockIsIgnored)
{
    ObjectPool pool(64);
    void* block = pool.Alloc(32);
    pool.Free(block, 32);
    pool.Free(block, 32);
    EXPECT_EQ(pool.FreeBlockCount(), 1u);
    void* a = pool.Alloc(32);
    void* b = pool.Alloc(32);
    EXPECT_NE(a, b);
    pool.Free(a, 32);
    pool.Free(b, 32);
}

TEST(ObjectPool, TheTwoProcessPoolsHaveTheirClassCounts)
{
    EXPECT_EQ(ObjectPool::Instance().ClassCount(), 64u);
    EXPECT_EQ(ObjectPool::Instance().MaxClassSize(), 504u);
    EXPECT_EQ(ActiveObjectPool::Instance().ClassCount(), 256u);
    EXPECT_EQ(ActiveObjectPool::Instance().MaxClassSize(), 2040u);
    EXPECT_NE(static_cast<ObjectPool*>(&ActiveObjectPool::Instance()), &ObjectPool::Instance());
}

namespace {

class LargeEvent : public Event {
public:
    char payload[200] = {};
};

} // namespace

TEST(ObjectPool, EventsComeFromThePoolAndGoBackWithTheirRealSize)
{
    Event* event = new LargeEvent;
    EXPECT_TRUE(ObjectPool::IsLive(event));
    delete event;
    EXPECT_FALSE(ObjectPool::IsLive(event));
    // Deleted through the base, the block went back to the class of the derived size.
    void* block = ObjectPool::Instance().Alloc(sizeof(LargeEvent));
    EXPECT_EQ(block, static_cast<void*>(event));
    ObjectPool::Instance().Free(block, sizeof(LargeEvent));
}

namespace {

// Made before main, so before the pool's first use: static teardown ends it after the pool.
struct EventFreedAtExit {
    std::unique_ptr<Event> event;
} freedAtExit;

} // namespace

// The check is at exit: an event freed into a pool already torn down fails the process under
// AddressSanitizer.
TEST(ObjectPool, AnEventFreedDuringStaticTeardownStillFindsItsPool)
{
    freedAtExit.event = std::make_unique<LargeEvent>();
    EXPECT_TRUE(ObjectPool::IsLive(freedAtExit.event.get()));
}
