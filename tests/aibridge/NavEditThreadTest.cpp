// The stand-in AI library's thread places nodes, queues their deletion and walks the net under the
// nav mutex, while the game thread edits that same net by key (place, relink, show) and saves it
// by the typed code, and flushes the queued deletions. Under ThreadSanitizer nothing races; after
// the last flush no link leads to a node that left the net, and the last save reads back whole.
#include "tests/app/CommandFakes.h"
#include "tests/support/FakeNpcMindHooks.h"
#include "tests/support/TempDir.h"
#include "tests/support/WorldFixture.h"

#include "aibridge/AiInterface.h"
#include "aibridge/NavNet.h"
#include "app/CommandEvent.h"
#include "platform/SharedLibrary.h"
#include "world/Room.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <set>
#include <thread>

namespace {

// Edits guarded by the binding's nav mutex, as the application's host hands it out.
class BoundHost : public FakeCommandHost {
public:
    BoundHost(FixtureGameWorld& world, AiInterface& binding) : FakeCommandHost(world), binding_(binding)
    {
        aiBound = true;
    }
    NavMutex* NavLock() override { return &binding_.NavLock(); }

private:
    AiInterface& binding_;
};

class NavEditThread : public ::testing::Test {
protected:
    NavEditThread()
    {
        fixture.world.app.installDir = dir.Path().string();
        Room& room = fixture.RoomAt(WorldFixture::FlatRoom);
        room.GetTemplate().BuildFloorRegions(fixture.world.app.prefs.floorCos);
        room.GetNavNet().SetMutex(&binding.NavLock());
        room.GetNavNet().Build(room, fixture.world.app);
        Troop& troop = fixture.AddTroop(WorldFixture::FlatRoom, {0, 0, 0});
        fixture.world.TakeOverPlayer(troop);
        player = &troop;
    }
    ~NavEditThread() override { binding.CloseAi(); }

    NavNet& Net() { return fixture.RoomAt(WorldFixture::FlatRoom).GetNavNet(); }

    // The command run at once on this thread, as the real-time queue runs it; for EditNode with
    // the key held.
    void Command(CommandEvent::Command command, std::int32_t held = -1)
    {
        CommandSeen seen;
        seen.pressed = true;
        if (held >= 0)
            seen.held[static_cast<std::size_t>(held)] = true;
        CommandEvent(host, command, seen).Execute();
    }

    TempDir dir;
    WorldFixture fixture;
    AiInterface binding;
    BoundHost host{fixture.world, binding};
    Troop* player = nullptr;
};

TEST_F(NavEditThread, TheLibraryPlacesDeletesAndWalksNodesWhileTheGameEditsAndSavesTheNet)
{
    const std::size_t built = Net().nodes.size();
    ASSERT_GT(built, 10u);
    ASSERT_TRUE(binding.Bind(KIV_FAKE_NPCMIND, fixture.world, OpenModuleSymbols));
    const FakeNpcMindHooks hooks(KIV_FAKE_NPCMIND);
    constexpr std::int32_t Room = WorldFixture::FlatRoom;

    std::atomic<bool> aiDone{false};
    std::atomic<int> placed{0};
    std::atomic<int> deleted{0};
    std::atomic<int> walked{0};
    std::thread ai([&] {
        for (int round = 0; round < 60; ++round) {
            hooks.Run([&](void* owner, const AiCallbackTable& table) {
                NavNodeIterator out;
                float heights[kNavHeightBufferFloats];
                const auto across = static_cast<float>(round % 60 - 30);
                if (table.placeNavNode(owner, Room, out, {across, 11.5f, 0}, false, heights))
                    ++placed;
                if (table.placeNavNodes(owner, Room, out, {-17.5f, across, 0}, false, BBox(), 1.0f))
                    ++placed;
                // Locked through the list's end, which no erase moves, before the first node is
                // taken: the game may erase that node until the lock is held.
                const NavNodeIterator end = table.navNodeEnd(owner, Room);
                const std::unique_lock<NavMutex> hold = end.Lock();
                const NavNodeIterator begin = table.navNodeBegin(owner, Room);
                int seen = 0;
                for (NavNodeIterator at = begin; !(at == end); ++at, ++seen) {
                    // Every node and its links, as a path search reads them.
                    const NavNode& node = **at;
                    float length = 0.0f;
                    for (const NavLink* link = node.links; link; link = link->NextFor(node))
                        length += link->OtherEnd(node)->position.x - node.position.x;
                    walked += std::isfinite(length) ? 1 : 0;
                    // A few nodes each round, the same one now and then twice.
                    if (seen % 17 == round % 17) {
                        NavNodeIterator position = at;
                        table.deleteNavNodes(owner, Room, position);
                        ++deleted;
                    }
                }
            });
        }
        aiDone.store(true);
    });

    // The game edits on until the library is done: it also answers the library's flush orders,
    // which the library waits for.
    for (int step = 0; !aiDone.load() || step < 60; ++step) {
        {
            const std::scoped_lock hold(fixture.world.GetWorldLock());
            player->mover.SetTranslation({static_cast<float>(step % 40 - 20) + 0.3f, -9.7f, 0});
        }
        Command(CommandEvent::EditNode, CommandEvent::PlaceKey);
        if (step % 5 == 0)
            Command(CommandEvent::EditNode, CommandEvent::RelinkKey);
        if (step % 7 == 0)
            Command(CommandEvent::EditNode, CommandEvent::ToggleKey);
        if (step % 4 == 0)
            Command(CommandEvent::SaveNavNet);
        if (step % 3 == 0)
            binding.FlushPending(nullptr);
        // The library's own flush order, when 50 deletions asked for it.
        while (std::unique_ptr<Event> event = fixture.world.app.realTime.PopDue(1 << 30))
            event->Execute();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_LT(step, 1000000);
    }
    ai.join();

    EXPECT_GT(placed.load(), 0);
    EXPECT_GT(deleted.load(), 0);
    EXPECT_GT(walked.load(), 0);
    binding.FlushPending(nullptr);
    EXPECT_EQ(binding.PendingCount(), 0);
    // Each link joins two nodes of the net: none was erased under a link.
    std::set<const NavNode*> members;
    for (const auto& node : Net().nodes)
        members.insert(node.get());
    for (const auto& node : Net().nodes) {
        for (const NavLink* link = node->links; link; link = link->NextFor(*node)) {
            EXPECT_TRUE(members.contains(link->a));
            EXPECT_TRUE(members.contains(link->b));
        }
    }
    Command(CommandEvent::SaveNavNet);
    NavNet read;
    ASSERT_NE(Net().roomTemplate, nullptr);
    ASSERT_TRUE(read.Load(NavNet::FileNameFor(*Net().roomTemplate, fixture.world.app.installDir)));
    EXPECT_EQ(read.nodes.size(), Net().nodes.size());
    binding.CloseAi();
}

} // namespace
