// The two locks of the rooms' nets: the nav mutex first and for the whole scope, the world lock
// only from Enter and let go first; a room's net is found only under both.
#include "tests/support/WorldFixture.h"

#include "aibridge/NavNet.h"
#include "aibridge/RoomNetLock.h"
#include "world/Room.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// Whether another thread could take the mutex now.
template <class Mutex> bool FreeForOthers(Mutex& mutex)
{
    bool taken = false;
    std::thread([&] {
        if (mutex.try_lock()) {
            taken = true;
            mutex.unlock();
        }
    }).join();
    return taken;
}

TEST(RoomNetLockTest, TheNavMutexIsTakenFirstAndLetGoLastAndNetsAreFoundUnderBoth)
{
    WorldFixture fixture;
    GameWorld& world = fixture.world;
    WorldLock& worldLock = world.GetWorldLock();
    NavMutex nav;
    std::vector<bool> navFreeAtWorldRelease;
    worldLock.SetReleaseHook([&] { navFreeAtWorldRelease.push_back(FreeForOthers(nav)); });
    {
        RoomNetLock nets(nav);
        EXPECT_FALSE(FreeForOthers(nav));
        EXPECT_FALSE(worldLock.HeldByThisThread());
        EXPECT_EQ(nets.Find(WorldFixture::FlatRoom), nullptr) << "no look-up without the world lock";

        nets.Enter(world);
        EXPECT_TRUE(worldLock.HeldByThisThread());
        EXPECT_EQ(nets.Find(WorldFixture::FlatRoom), &fixture.RoomAt(WorldFixture::FlatRoom).GetNavNet());
        EXPECT_EQ(nets.Find(WorldFixture::StepsRoom), &fixture.RoomAt(WorldFixture::StepsRoom).GetNavNet());
        for (const std::int32_t outside : {0, -1, WorldFixture::RoomCount + 1})
            EXPECT_EQ(nets.Find(outside), nullptr) << outside;
    }
    {
        const RoomNetLock both(nav, world);
        EXPECT_FALSE(FreeForOthers(nav));
        EXPECT_TRUE(worldLock.HeldByThisThread());
    }
    worldLock.SetReleaseHook(nullptr);
    EXPECT_EQ(navFreeAtWorldRelease, (std::vector<bool>{false, false})) << "the world lock goes while nav is held";
    EXPECT_TRUE(FreeForOthers(nav));
    EXPECT_TRUE(FreeForOthers(worldLock));
}

} // namespace
