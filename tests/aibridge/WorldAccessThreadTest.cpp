// The AI library's side of the world while the game thread runs it: an AI thread looks objects up,
// takes snapshots, walks the troop list and asks for sight, each under the world lock, while the
// game thread brings objects in by their arrival events, steers them with input and velocity
// events, ticks, runs sight passes over and removes them, and sends messages. Under
// ThreadSanitizer no access races; no message reaches the AI library from a thread holding the
// world lock, and the game's messages arrive in the order they were sent.
#include "tests/support/FakeGameWorld.h"
#include "tests/support/FixtureWalker.h"
#include "tests/support/TroopKinds.h"

#include "aibridge/AiInterface.h"
#include "aibridge/AiOutbox.h"
#include "objects/ActiveObject.h"
#include "objects/AddObjectEvent.h"
#include "objects/CharacterDesc.h"
#include "objects/MoveInputEvent.h"
#include "objects/MoveToTargetEvent.h"
#include "objects/SetVelocityEvent.h"
#include "objects/Troop.h"
#include "world/ObjectRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <initializer_list>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// A walker that moves a little each tick, so the game thread writes its mover.
class DriftingWalker : public FixtureWalker {
public:
    using FixtureWalker::FixtureWalker;
    void Update(GameWorld&, std::int32_t timeMs, std::int32_t, bool) override
    {
        const Vertex3 at = mover.Translation();
        mover.SetTranslation({at.x + 0.01f, at.y, at.z});
        mover.startTime = timeMs;
    }
};

// The world whose objects and lock are the registry's, and whose messages go through the outbox.
class SharedWorld : public FakeGameWorld {
public:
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

    ObjectRegistry registry{*this};
    AiInterface binding;
    AiOutbox outbox{binding, registry.Lock()};
};

struct Inbox {
    std::mutex mutex;
    std::vector<std::int32_t> toggleTimes;
    std::atomic<int> underLock{0};
    std::atomic<int> received{0};
    WorldLock* lock = nullptr;
};
Inbox* inbox = nullptr;

long Receive(AIContext*, CAIMessage* message)
{
    const AiMessagePtr owned(message);
    if (inbox->lock->HeldByThisThread())
        ++inbox->underLock;
    ++inbox->received;
    if (message->GetType() == TimeToggleMessage::Type) {
        const std::lock_guard<std::mutex> hold(inbox->mutex);
        inbox->toggleTimes.push_back(message->time);
    }
    return 0;
}

TEST(WorldAccessThread, AiSideReadsWhileTheGameThreadChangesTheWorld)
{
    SharedWorld world;
    Level level(world, 3);
    RoomTemplate* templates[] = {&level.AddTemplate("A", TemplateA()), &level.AddTemplate("B", TemplateB()),
                                 &level.AddTemplate("C", TemplateC())};
    const IniFile links = Description(LinkedRooms);
    for (std::int32_t i = 1; i <= 3; ++i)
        level.SetRoom(std::make_unique<Room>(links, *templates[i - 1], level, i));
    level.RelinkPortals();
    world.level = &level;
    world.currentLevel = &level;
    Inbox received;
    received.lock = &world.registry.Lock();
    inbox = &received;
    AiEntries entries;
    entries.receiveMessage = &Receive;
    world.binding.SetEntries(entries);
    WalkerDesc desc;

    std::atomic<bool> done{false};
    std::atomic<int> snapshots{0};
    // The newest object's id: the AI side looks at the objects that are there, however far the
    // game thread has run before it gets a turn.
    std::atomic<std::int32_t> newest{0};
    std::thread ai([&] {
        while (!done.load()) {
            {
                const std::scoped_lock hold(world.registry.Lock());
                const std::int32_t last = newest.load();
                for (std::int32_t id = std::max(1, last - 3); id <= last; ++id) {
                    if (auto* object = static_cast<ActiveObject*>(world.registry.FindObject(id))) {
                        if (object->MakeObjInfo(object->mover.startTime))
                            ++snapshots;
                    }
                }
                for (WorldObject* troop : world.registry.Troops())
                    troop->AsTroop()->Team();
            }
            // The sight export takes the lock by itself.
            const std::scoped_lock hold(world.registry.Lock());
            WorldObject* first = world.registry.FindTroop(-1, 0, 1);
            WorldObject* second = world.registry.FindTroop(-1, 0, 2);
            if (first && second)
                level.GetRoom(first->RoomIndex())->CheckSight(0, *first, *second, 0);
        }
    });

    std::int32_t sent = 0;
    for (std::int32_t step = 1; step <= 200; ++step) {
        const std::int32_t room = step % 2 + 1;
        AddObjectEvent arrival(world, std::make_unique<DriftingWalker>(&desc, room, Vertex3{0, 0, 0}, step % 3), room,
                               AddObjectEvent::TellAi, 0, AddObjectEvent::NoRemoval);
        arrival.time = step * 40;
        arrival.Execute();
        newest.store(step);
        MoveInputEvent move(world, step, Vertex3{1, 0, 0});
        SetVelocityEvent velocity(world, step, Vertex3{0.01f, 0, 0});
        for (Event* event : std::initializer_list<Event*>{&move, &velocity}) {
            event->time = step * 40 + 1;
            event->Execute();
        }
        world.registry.UpdateObjects(step * 40, 40);
        if (step % 5 == 0)
            world.registry.SightTick(step * 40);
        if (step > 20)
            world.registry.RemoveObject(step - 20);
        world.SendToAi(MakeAiMessage<TimeToggleMessage>(++sent, true));
        {
            const std::scoped_lock hold(world.registry.Lock());
            world.SendToAi(MakeAiMessage<TimeToggleMessage>(++sent, false));
        }
    }
    // The last twenty objects stay until the end: on a loaded machine the AI thread may get its
    // first turn only now.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (snapshots.load() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    done.store(true);
    ai.join();
    world.registry.Clear();

    EXPECT_GT(snapshots.load(), 0);
    EXPECT_EQ(received.underLock.load(), 0);
    ASSERT_EQ(static_cast<std::int32_t>(received.toggleTimes.size()), sent);
    for (std::int32_t i = 0; i < sent; ++i)
        ASSERT_EQ(received.toggleTimes[static_cast<std::size_t>(i)], i + 1);
    world.binding.SetEntries(AiEntries());
    inbox = nullptr;
}

// Troops ordered about and ticked, their contacts and sight checked, while the AI thread takes
// their snapshots (character, weapons) and asks for their partners.
TEST(WorldAccessThread, AiSideSnapshotsTroopsWhileTheyAreOrderedAbout)
{
    SharedWorld world;
    AddTroopFiles(world.files);
    Level level(world, 1);
    level.SetRoom(std::make_unique<Room>(level.AddTemplate("A", TemplateA()), 1, world.registry.Lock()));
    world.level = &level;
    world.currentLevel = &level;
    auto& kind = dynamic_cast<CharacterDesc&>(*world.LoadObjectFile("Grunt.kof"));

    std::atomic<bool> done{false};
    std::atomic<int> snapshots{0};
    std::thread ai([&] {
        while (!done.load()) {
            {
                const std::scoped_lock hold(world.registry.Lock());
                for (WorldObject* object : world.registry.Troops()) {
                    const auto& troop = static_cast<const Troop&>(*object);
                    if (troop.MakeObjInfo(troop.mover.startTime))
                        ++snapshots;
                    troop.PartnerPosition(troop.mover.startTime);
                }
            }
            // A pause, so the game thread gets the lock between snapshots.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });

    for (std::int32_t step = 1; step <= 60; ++step) {
        const std::int32_t now = step * 40;
        if (step <= 6) {
            Mover start;
            start.room = 1;
            start.startTime = now;
            start.SetTranslation({static_cast<float>(step), static_cast<float>(-step), 0});
            AddObjectEvent arrival(world, std::make_unique<Troop>(kind, nullptr, start, world, now), 1,
                                   AddObjectEvent::TellAi, 0, AddObjectEvent::NoRemoval);
            arrival.time = now;
            arrival.Execute();
        }
        AiMoveEvent order(world, step % 6 + 1, Vertex3{static_cast<float>(step % 5), 2, 0}, step % 2 ? 2 : 4);
        order.time = now;
        order.Execute();
        world.registry.UpdateObjects(now, 40);
        while (std::unique_ptr<Event> event = world.app.gameTime.PopDue(now))
            event->Execute();
        if (step % 5 == 0)
            world.registry.SightTick(now);
    }
    // The last twenty objects stay until the end: on a loaded machine the AI thread may get its
    // first turn only now.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (snapshots.load() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    done.store(true);
    ai.join();
    world.registry.Clear();
    EXPECT_GT(snapshots.load(), 0);
    world.binding.SetEntries(AiEntries());
}

} // namespace
