// The AI thread's sight test reads the rooms' object lists while the game thread changes them:
// both sides hold the world lock (run under ThreadSanitizer).
#include "tests/support/FakeWorld.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace {

using RoomSightThreadTest = LinkedRoomsTest;

TEST_F(RoomSightThreadTest, SightFromAnotherThreadWhileObjectsComeGoAndChangeRooms)
{
    Build();
    Room& a = RoomAt(1);
    Room& b = RoomAt(2);
    FakeObject observer(31, 1, {0, 0, 0});
    FakeObject target(31, 1, {8, 0, 0});
    a.AddObject(&observer);
    a.AddObject(&target);
    // A crate that comes and goes on the line between them.
    FakeObject crate(29, 1, {});
    crate.solid = BBox({4, -1, 0}, {5, 1, 4});

    std::atomic<bool> done{false};
    std::atomic<int> seen{0};
    std::atomic<int> blocked{0};
    std::thread ai([&] {
        while (!done.load()) {
            // Every object of A is tested with flags; the target's room decides which test runs.
            (a.CheckSight(0, observer, target, Room::TroopsBlock) ? seen : blocked)++;
        }
    });

    // A move between rooms, as the registry makes it: both lists and the object's room at once.
    const auto move = [&](Room& from, Room& to) {
        std::scoped_lock guard(world.lock);
        from.RemoveObject(&target);
        to.AddObject(&target);
        target.room_ = to.Index();
    };
    // Until the other thread has looked often enough, whatever the scheduler does.
    for (int i = 0; i < 1000 || seen.load() + blocked.load() < 1000; ++i) {
        a.AddObject(&crate);
        move(a, b);
        a.RemoveObject(&crate);
        move(b, a);
    }
    done = true;
    ai.join();
    EXPECT_TRUE(a.HasObject(&target));
}

} // namespace
