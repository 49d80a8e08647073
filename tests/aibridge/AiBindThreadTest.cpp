// The stand-in AI library's thread calls every callback slot and sends orders for troops that come
// and go, while the game thread brings troops in, moves and ticks them, runs the orders' events,
// flushes node deletions and removes troops again. Under ThreadSanitizer nothing races; no message
// reaches the library under the world lock (debug builds assert it); the close comes last.
#include "tests/aibridge/NavTestSupport.h"
#include "tests/support/FakeGameWorld.h"
#include "tests/support/FakeNpcMindHooks.h"
#include "tests/support/TroopKinds.h"

#include "aibridge/AiInterface.h"
#include "aibridge/AiOutbox.h"
#include "objects/AddObjectEvent.h"
#include "objects/CharacterDesc.h"
#include "objects/Troop.h"
#include "platform/SharedLibrary.h"
#include "world/Level.h"
#include "world/ObjectRegistry.h"
#include "world/Room.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// Puts one world under two threads. The asker thread works through the callback table it is
// handed, while the main thread advances the clock, adds and removes troops, ticks the registry
// and drains both event queues. They share the registry with its world lock, the node list with
// the binding's nav mutex, the atomic clock and the queues. The main loop lasts at least as long
// as the asker; the binding is closed, the registry cleared and the queues flushed after the join,
// in that order.
class ThreadWorld : public FakeGameWorld {
public:
    ThreadWorld() { AddTroopFiles(files); }
    WorldLock& GetWorldLock() override { return registry.Lock(); }
    AiMessageSink* AiMessages() override { return &outbox; }
    ActiveObject* FindObject(std::int32_t objectId) override
    {
        return static_cast<ActiveObject*>(registry.FindObject(objectId));
    }
    std::int32_t AddObject(std::int32_t room, std::unique_ptr<ActiveObject> object) override
    {
        return registry.AddObject(room, std::move(object));
    }
    bool RemoveObject(std::int32_t objectId) override { return registry.RemoveObject(objectId); }
    void FlushNavDeletions(AiSignal* done) override { binding.FlushPending(done); }
    bool AiOpen() const override { return binding.IsOpen(); }
    std::int32_t GameTime() const override { return clock.load(); }

    // Atomic because the game loop stores it while GameTime() may be read from the other thread.
    std::atomic<std::int32_t> clock{0};
    ObjectRegistry registry{*this};
    AiInterface binding;
    // Built from the binding and the registry's lock, so it must stay declared after both: members
    // are constructed in declaration order and destroyed in reverse.
    AiOutbox outbox{binding, registry.Lock()};
};

TEST(AiBindThread, TheLibrarysThreadCallsEverySlotWhileTheGamePlays)
{
    ThreadWorld world;
    Level level(world, 1);
    RoomTemplate& floor = level.AddTemplate("A.kiv", NavTemplate(FloorMeshes({{-40, -40, 40, 40, 0}})));
    level.SetRoom(std::make_unique<Room>(floor, 1, world.registry.Lock()));
    NavNet& net = level.GetRoom(1)->GetNavNet();
    net.room = level.GetRoom(1);
    net.roomTemplate = &floor;
    net.spacing = 7.0f;
    net.SetMutex(&world.binding.NavLock());
    // Nine columns three units apart: node 79 lands at (21, 24), still well inside the floor that
    // ends at 40.
    for (int k = 0; k < 80; ++k)
        net.nodes.push_back(std::make_unique<NavNode>(
            Vertex3{static_cast<float>(k % 9) * 3, static_cast<float>(k / 9) * 3, 0}, 4.0f, 7.0f));
    world.level = &level;
    world.currentLevel = &level;
    ASSERT_TRUE(world.binding.Bind(KIV_FAKE_NPCMIND, world, OpenModuleSymbols));
    const FakeNpcMindHooks hooks(KIV_FAKE_NPCMIND);
    auto& kind = dynamic_cast<CharacterDesc&>(*world.LoadObjectFile("Grunt.kof"));

    std::atomic<bool> aiDone{false};
    std::atomic<int> snapshots{0};
    std::thread asker([&] {
        hooks.Run([&](void* owner, const AiCallbackTable& table) {
            for (int round = 0; round < 300; ++round) {
                const std::int32_t now = table.gameClock(owner);
                for (std::int32_t id = 1; id <= 8; ++id) {
                    // The snapshot belongs to the caller, which must delete it; an id without a
                    // character gives null.
                    if (GameObjInfo* info = table.getCharacterInfo(owner, id)) {
                        ++snapshots;
                        delete info;
                    }
                    table.checkVisible(owner, id, id + 1, nullptr, 0, 3);
                }
                {
                    // Locked before the first node is taken, which the game may erase until then.
                    const std::unique_lock<NavMutex> hold = table.navNodeEnd(owner, 1).Lock();
                    const NavNodeIterator begin = table.navNodeBegin(owner, 1);
                    int seen = 0;
                    for (NavNodeIterator at = begin; !(at == table.navNodeEnd(owner, 1)) && seen < 3; ++at, ++seen) {
                        // A copy is handed over, so the call cannot disturb the loop's own
                        // iterator. Deletions are only queued, which keeps the node valid for the
                        // next step of the walk.
                        NavNodeIterator position = at;
                        if (round % 3 == 0 && seen == 0)
                            table.deleteNavNodes(owner, 1, position);
                    }
                }
                table.navPortalNodeBegin(owner, 1);
                table.navPortalNodeEnd(owner, 1);
                table.getNavNode(owner, 1, {5, 5, 0});
                NavNodeIterator out;
                float heights[kNavHeightBufferFloats];
                table.placeNavNode(owner, 1, out, {static_cast<float>(round % 20), 7, 0}, false, heights);
                table.placeNavNodes(owner, 1, out, {7, static_cast<float>(round % 20), 0}, true, BBox(), 1.0f);
                // Cycles through ids 1 to 8, the same ids asked about above. The shot's target is
                // the next id, with 8 wrapping to 1, so no troop is told to shoot itself.
                const std::int32_t troop = round % 8 + 1;
                table.receiveMessage(owner,
                                     new MoveCmdMessage(now + 20, troop, {static_cast<float>(round % 7), 3, 0}, 2));
                table.receiveMessage(owner, new StanceCmdMessage(now + 20, troop, round % 3 + 1));
                table.receiveMessage(owner, new ShootCmdMessage(now + 20, troop, troop % 8 + 1));
                table.receiveMessage(owner, new ChangeTeamMessage(now, troop, 2, 1));
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
        });
        aiDone.store(true);
    });

    std::int32_t step = 0;
    // Both conditions must be met. Even if the asker finishes early, 200 steps guarantee 29
    // arrivals (steps 1, 8 up to 197) and 15 removals (steps 13 to 195).
    while (!aiDone.load() || step < 200) {
        ++step;
        const std::int32_t now = step * 20;
        world.clock.store(now);
        if (step % 7 == 1) {
            Mover start;
            start.room = 1;
            start.startTime = now;
            start.SetTranslation({static_cast<float>(step % 11), 0, 0});
            AddObjectEvent arrival(world, std::make_unique<Troop>(kind, nullptr, start, world, now), 1,
                                   AddObjectEvent::TellAi, 0, AddObjectEvent::NoRemoval);
            // The event is run directly and passes through no queue, so its time is set by hand.
            arrival.time = now;
            arrival.Execute();
        }
        if (step % 13 == 0) {
            const std::scoped_lock hold(world.registry.Lock());
            // Step 13 removes id 2, step 91 id 8 and step 104 id 1, so removals hit the ids the
            // other thread is asking about.
            world.registry.RemoveObject(step / 13 % 8 + 1);
        }
        world.registry.UpdateObjects(now, 20);
        while (std::unique_ptr<Event> event = world.app.gameTime.PopDue(now))
            event->Execute();
        // The test keeps no real-time clock; the huge bound takes whatever is queued, whatever its
        // time.
        while (std::unique_ptr<Event> event = world.app.realTime.PopDue(1 << 30))
            event->Execute();
        if (step % 5 == 0)
            world.registry.SightTick(now);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        ASSERT_LT(step, 100000);
    }
    asker.join();
    // Without a single snapshot the two threads would not have met over a living troop, and a
    // quiet run would prove little.
    EXPECT_GT(snapshots.load(), 0);
    world.binding.CloseAi();
    world.registry.Clear();
    world.app.gameTime.Flush();
    world.app.realTime.Flush();
}

} // namespace
