// Room routing and path planning on the demo level's nets: NPCs led from room to room through the
// doorways, one planned leg at a time.
#include "ai/AIContext.h"
#include "ai/runtime/AiNumbers.h"
#include "ai/runtime/AiVector.h"
#include "tests/ai/DemoNets.h"
#include "tests/ai/support/FakeGame.h"
#include "tests/ai/support/HandNets.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// The context whose locks the probing table checks; null while no test runs.
AIContext* probed = nullptr;
std::atomic<int> lockedCalls{0};

// Whether another thread can take the AI's world lock and entry lock now: neither may be held
// while the AI calls into the game.
void ProbeLocks()
{
    if (!probed)
        return;
    std::thread([] {
        const std::unique_lock world(probed->registry.WorldLock(), std::try_to_lock);
        const std::unique_lock entry(probed->EntryLock(), std::try_to_lock);
        if (!world.owns_lock() || !entry.owns_lock())
            ++lockedCalls;
    }).join();
}

// The fake game's table, its placements, deletions and sight tests probing the locks first.
const AiCallbackTable& ProbingTable()
{
    static const AiCallbackTable table = [] {
        AiCallbackTable probing = FakeGame::Table();
        probing.placeNavNode = [](void* owner, std::int32_t room, NavNodeIterator& out, const Vertex3& point,
                                  bool noFloorCheck, float* heights) {
            ProbeLocks();
            return FakeGame::Table().placeNavNode(owner, room, out, point, noFloorCheck, heights);
        };
        probing.deleteNavNodes = [](void* owner, std::int32_t room, NavNodeIterator& position) {
            ProbeLocks();
            FakeGame::Table().deleteNavNodes(owner, room, position);
        };
        probing.checkVisible = [](void* owner, std::int32_t observer, std::int32_t target, const Vertex3* point,
                                  std::int32_t room, std::uint32_t flags) {
            ProbeLocks();
            return FakeGame::Table().checkVisible(owner, observer, target, point, room, flags);
        };
        return probing;
    }();
    return table;
}

class DemoRoutingTest : public ::testing::Test {
protected:
    // The game places a node on the floor (z 0) linked to the nodes around it, as its own
    // placement does.
    void SetUp() override
    {
        probed = context_.get();
        lockedCalls = 0;
        nets_.LendTo(game_);
        for (std::int32_t room = DemoNets::Hall; room <= DemoNets::Office; ++room)
            game_.SetFloors(room, {0}, 12);
    }
    // The point on the floor of the room's net under (x, y).
    Vertex3 OnFloor(std::int32_t room, float x, float y)
    {
        const NavNode* node = context_->NearestNode({x, y, 0}, room);
        return {x, y, node ? node->position.z : 0.0f};
    }
    // Walks the NPC room by room toward the point: each step heads for the route's portal, plans
    // the leg to it and crosses to the partner's side. The rooms passed, the last one included.
    std::vector<std::int32_t> Walk(NpcRecord& npc, std::int32_t room, const Vertex3& point)
    {
        std::vector<std::int32_t> rooms{npc.room};
        for (int leg = 0; leg < 5 && npc.room != room; ++leg) {
            Vertex3 toward = point;
            context_->receiver.StepTowardRoom(npc, room, toward, 0);
            const NavPortalNode* door = DoorAt(npc.room, toward);
            if (!door || !door->partner)
                break;
            EXPECT_EQ(npc.routeStartRoom, npc.room);
            PlanTo(npc, door->position);
            npc.room = door->partner->roomIndex;
            npc.position = door->partner->position;
            rooms.push_back(npc.room);
        }
        PlanTo(npc, point);
        return rooms;
    }
    // The room's portal node at the point; null when none stands there.
    const NavPortalNode* DoorAt(std::int32_t room, const Vertex3& point)
    {
        for (const auto& node : nets_.Net(room).portalNodes) {
            if (node->position == point)
                return static_cast<const NavPortalNode*>(node.get());
        }
        return nullptr;
    }
    // Plans the NPC's leg to the point: the path ends at the node nearest the point.
    void PlanTo(NpcRecord& npc, const Vertex3& point)
    {
        npc.destination = point;
        context_->receiver.PlanPath(npc, 0);
        ASSERT_FALSE(npc.path.empty()) << "to " << point;
        EXPECT_LT(Distance(npc.path.back(), point), 10.0f) << "to " << point;
    }
    void TearDown() override { probed = nullptr; }
    // Placed temporary nodes all handed back, no snapshot alive, no AI lock held in a callback,
    // every search slot at rest.
    void ExpectCleanEnd()
    {
        EXPECT_EQ(lockedCalls.load(), 0);
        EXPECT_EQ(game_.PlacedCount(), game_.DeletedCount());
        EXPECT_EQ(game_.DoubleDeletions(), 0);
        EXPECT_EQ(game_.Snapshots().live.load(), 0);
        for (std::int32_t room = DemoNets::Hall; room <= DemoNets::Office; ++room)
            EXPECT_TRUE(SlotsAtRest(nets_.Net(room))) << "room " << room;
    }

    TempDir dir_;
    DemoNets nets_{dir_.Path().string()};
    FakeGame game_;
    std::unique_ptr<AIContext> context_ = AIContext::Create(game_.Owner(), ProbingTable());
};

TEST_F(DemoRoutingTest, FromTheHallToTheOfficeThroughTheCorridor)
{
    NpcRecord& npc = AddNpc(*context_, 1, DemoNets::Hall, OnFloor(DemoNets::Hall, 17.5f, 17.5f));
    const Vertex3 office = OnFloor(DemoNets::Office, 90.5f, 15.5f);
    Vertex3 toward = office;
    context_->receiver.StepTowardRoom(npc, DemoNets::Office, toward, 0);
    // The first step: the hall's door, then the corridor's into the office.
    ASSERT_EQ(npc.route.size(), 1u);
    EXPECT_EQ(npc.route.front()->roomIndex, DemoNets::Corridor);
    EXPECT_EQ(npc.route.front()->partner->roomIndex, DemoNets::Office);
    ASSERT_NE(DoorAt(DemoNets::Hall, toward), nullptr);
    EXPECT_EQ(DoorAt(DemoNets::Hall, toward)->partner->roomIndex, DemoNets::Corridor);
    EXPECT_EQ(npc.routeStartRoom, DemoNets::Hall);
    EXPECT_EQ(context_->receiver.RoomHops(npc, npc.position, DemoNets::Hall, office, DemoNets::Office, 0), 2);
    const NavPortalNode* hallDoor = DoorAt(DemoNets::Hall, toward);
    EXPECT_GT(context_->receiver.RouteDistance(npc, npc.position, DemoNets::Hall, office, DemoNets::Office, 0),
              context_->receiver.PathDistance(&npc, npc.position, hallDoor->position, DemoNets::Hall, false));

    EXPECT_EQ(Walk(npc, DemoNets::Office, office),
              (std::vector<std::int32_t>{DemoNets::Hall, DemoNets::Corridor, DemoNets::Office}));
    ExpectCleanEnd();
}

TEST_F(DemoRoutingTest, FromTheCorridorsMiddleToTheHall)
{
    NpcRecord& npc = AddNpc(*context_, 1, DemoNets::Corridor, OnFloor(DemoNets::Corridor, 60, 16));

    // One door leads into the hall: the route is that door.
    Vertex3 toward = kUnsetPoint;
    context_->receiver.StepTowardRoom(npc, DemoNets::Hall, toward, 0);
    ASSERT_EQ(npc.route.size(), 1u);
    EXPECT_EQ(npc.route.front()->partner->roomIndex, DemoNets::Hall);
    EXPECT_EQ(toward, npc.route.front()->position);
    EXPECT_EQ(context_->receiver.RoomHops(npc, npc.position, DemoNets::Corridor, OnFloor(DemoNets::Hall, 17.5f, 17.5f),
                                          DemoNets::Hall, 0),
              1);

    EXPECT_EQ(Walk(npc, DemoNets::Hall, OnFloor(DemoNets::Hall, 17.5f, 17.5f)),
              (std::vector<std::int32_t>{DemoNets::Corridor, DemoNets::Hall}));
    // (60, 16) lies in no node's box: nodes were placed for it, each placement probing the locks.
    EXPECT_GT(game_.PlacedCount(), 0);
    ExpectCleanEnd();
}

TEST_F(DemoRoutingTest, SpotsInEveryRoom)
{
    const Vertex3 spots[] = {OnFloor(DemoNets::Hall, 17.5f, 17.5f), OnFloor(DemoNets::Corridor, 60, 16),
                             OnFloor(DemoNets::Office, 90.5f, 15.5f)};
    for (std::int32_t room = DemoNets::Hall; room <= DemoNets::Office; ++room) {
        SCOPED_TRACE("room " + std::to_string(room));
        const Vertex3 at = spots[room - 1];
        NpcRecord& npc = AddNpc(*context_, 1, room, at);
        // A spot reachable from the NPC's own: the point itself.
        Vertex3 out = kUnsetPoint;
        context_->receiver.FindReachableSpotNear(npc, at + Vertex3(1, 1, 0), out, 5, false);
        EXPECT_EQ(out, at + Vertex3(1, 1, 0));
        // A free spot toward a point 20 away along the room's net.
        const NavNode* node = context_->NearestNode(at, room);
        ASSERT_NE(node, nullptr);
        Vertex3 neighbour = kUnsetPoint;
        context_->receiver.PickFreeNeighbourPoint(npc, node, at, neighbour, true);
        EXPECT_NE(neighbour, kUnsetPoint);
        Vertex3 random = kUnsetPoint;
        for (int draw = 0; draw < 4 && random == kUnsetPoint; ++draw)
            context_->receiver.PickRandomNeighbourNode(npc, neighbour, random, 0);
        EXPECT_NE(random, kUnsetPoint);
        context_->registry.Erase(1);
    }
    ExpectCleanEnd();
}

} // namespace
