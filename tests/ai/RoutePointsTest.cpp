// Route points over hand-built nets: the spot beyond the portal toward a room, the overwatch spot
// near a bound point, the next bound, the patrol node and the corner walk of a patrol box.
#include "ai/AIContext.h"
#include "ai/behaviour/AIController.h"
#include "ai/runtime/AiCodes.h"
#include "tests/ai/support/FakeGame.h"
#include "tests/ai/support/HandNets.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// Out points are preset to this value, so a case that expects it back shows that the call left its
// output as it was.
const Vertex3 Before{-1, -1, -1};

// Room 5 joins the three-room net as an empty room in which the tests lay out their own nodes, so
// their searches do not mix with the rooms the base fixture links together.
class RoutePointsTest : public ThreeRoomsTest {
protected:
    void SetUp() override
    {
        game_.Room(5);
        game_.SetFloors(5, {0, 10}, 12);
    }
    NpcRecord& Npc(std::int32_t id, std::int32_t room, const Vertex3& at) { return AddNpc(*context_, id, room, at); }
    AIController& Controller() { return context_->controller; }
    // Pending deletions are flushed before the counts are compared; an object still queued for
    // deletion would otherwise look as if it had been kept. Equal counts alone could hide one
    // object deleted twice and another never, hence the separate check for double deletions.
    void ExpectHandedBack()
    {
        game_.FlushDeletions();
        EXPECT_EQ(game_.PlacedCount(), game_.DeletedCount());
        EXPECT_EQ(game_.DoubleDeletions(), 0);
        ExpectAtRest();
    }
};

// The NPC starts in room 1 and asks for a spot in the target room. The spot is refused when
// someone stands on it and also when a teammate is merely heading for it; in both cases the out
// point stays at Before.
TEST_F(RoutePointsTest, OverwatchRouteBeyondThePortal)
{
    const ThreeRooms& r = rooms_;
    struct Case {
        std::string name;
        std::int32_t targetRoom;
        // Where another NPC stands in room 2 (none: unset), and a teammate's destination.
        Vertex3 standing;
        Vertex3 destination;
        Vertex3 out;
    };
    const Case cases[] = {
        {"the node past the portal's floor node", 2, kUnsetPoint, kUnsetPoint, r.c1->position},
        {"taken by another NPC", 2, r.c1->position, kUnsetPoint, Before},
        {"a teammate's destination", 2, kUnsetPoint, r.c1->position, Before},
        {"no route into room 4", 4, kUnsetPoint, kUnsetPoint, Before},
    };
    for (const Case& k : cases) {
        // NPCs of the case before would still occupy spots or claim destinations, so each case
        // starts with an empty registry.
        context_->registry.Clear();
        NpcRecord& npc = Npc(1, 1, r.h0->position);
        // Team 100 differs from the NPC's own, so the spot counts as taken by an outsider too, not
        // just by a teammate.
        if (k.standing != kUnsetPoint)
            Npc(2, 2, k.standing).teamId = 100;
        // This one stands in room 1 and keeps the team that AddNpc gives it, so the destination is
        // the only thing that can rule the spot out.
        if (k.destination != kUnsetPoint)
            Npc(3, 1, r.h1->position).destination = k.destination;
        Vertex3 out = Before;
        Controller().PickOverwatchRoute(npc, k.targetRoom, out);
        EXPECT_EQ(out, k.out) << k.name;
    }
    ExpectHandedBack();
}

// The return value and the out point are checked together: on false the out point must still be
// Before. An NPC standing at K is enough to rule out (28, 0, 0), the spot found from D when K is
// free.
TEST_F(RoutePointsTest, OverwatchSpotNearTheBoundPoint)
{
    // The NPC's chain A-B-C; beyond a wall the island D, whose K faces the chain.
    const IslandNet island(nets_);
    NavNode& a = island.a;
    NavNode& b = island.b;
    NavNode& c = island.c;
    NavNode& d = island.d;
    NavNode& k = island.k;
    struct Case {
        std::string name;
        Vertex3 bound;
        // Another NPC standing there (unset: none).
        Vertex3 occupied;
        bool found;
        Vertex3 out;
    };
    // Steps of radius + half-height = 6 from the bound point's node.
    const Case cases[] = {
        {"a free, reachable bound point", c.position, kUnsetPoint, true, c.position},
        {"behind the wall: the spot toward the net", d.position, kUnsetPoint, true, {28, 0, 0}},
        {"the only spot toward the net occupied", d.position, k.position, false, Before},
        // A is where the NPC itself stands.
        {"an occupied bound point: a free neighbour", b.position, b.position, true, c.position},
        {"far beyond the wall", {200, 0, 50}, kUnsetPoint, false, Before},
    };
    for (const Case& kase : cases) {
        context_->registry.Clear();
        NpcRecord& npc = Npc(1, 5, a.position);
        if (kase.occupied != kUnsetPoint)
            Npc(2, 5, kase.occupied);
        Vertex3 out = Before;
        EXPECT_EQ(Controller().SearchOverwatchSpot(npc, kase.bound, a.position, out), kase.found) << kase.name;
        EXPECT_EQ(out, kase.out) << kase.name;
        // Checked inside the loop, so that an object left behind is reported with the case that
        // placed it.
        ExpectHandedBack();
    }
}

// A distance of 30.9 is cut to 30, which is not above the limit, so the bound is the whole way; 31
// is above it and gives 31 / 2 = 15.5. Without a route the call returns false and the point stays
// where it was.
TEST_F(RoutePointsTest, BoundingStepHalvesLongBounds)
{
    struct Case {
        std::string name;
        float far;
        bool linked;
        bool planned;
        float boundX;
    };
    // The distance is truncated before it is compared with 30.
    const Case cases[] = {
        {"30.9 goes the whole way", 30.9f, true, true, 30.9f},
        {"31 stops halfway", 31.0f, true, true, 15.5f},
        {"no way there", 60.0f, false, false, 60.0f},
    };
    // Clearing the registry does not remove nodes from room 5, so the nodes of earlier cases
    // remain there. The shift in y keeps the lines apart.
    float y = 0;
    for (const Case& k : cases) {
        // Each case on a line of its own, 100 apart.
        y += 100;
        context_->registry.Clear();
        NavNode& start = nets_.Node(5, {0, y, 0});
        NavNode& end = nets_.Node(5, {k.far, y, 0});
        // Without this link the two nodes have no connection, which makes the case without a
        // route.
        if (k.linked)
            nets_.Link(start, end);
        NpcRecord& npc = Npc(1, 5, start.position);
        // The point goes in as the final goal and comes back as the end of this bound. The full
        // goal is kept in npc.destination, which is expected to be set even when no route is
        // found.
        Vertex3 point = end.position;
        EXPECT_EQ(Controller().PlanBoundingStep(npc, point), k.planned) << k.name;
        EXPECT_EQ(point, (Vertex3{k.boundX, y, 0})) << k.name;
        EXPECT_EQ(npc.destination, end.position) << k.name;
    }
    ExpectHandedBack();
}

TEST_F(RoutePointsTest, PatrolPoints)
{
    // Room 5: a 4 × 4 grid from (0, 0) to (30, 30).
    const std::vector<NavNode*> grid = nets_.Grid(5, 4);
    const Vertex3 c1{0, 0, 0}, c2{30, 0, 0}, c3{30, 30, 0}, c4{0, 30, 0};
    std::set<std::string> seen;
    // The choice depends on the NPC's seed. From corner C1 only the adjacent corners C2 and C4 may
    // come out, never the diagonal C3 or C1 itself, and the 39 seeds together must produce both.
    for (std::uint16_t seed = 1; seed < 40; ++seed) {
        context_->registry.Clear();
        NpcRecord& npc = Npc(1, 5, c1);
        npc.seed = seed;
        Vertex3 out = Before;
        // The box reaches 2 beyond the grid on each side, yet the result must be an exact node
        // position: the corner (32, -2) comes out as (30, 0).
        Controller().PickRandomPatrolPoint(npc, {-2, -2, 0}, {32, 32, 0}, out);
        ASSERT_TRUE(out == c2 || out == c4) << "seed " << seed << ": " << out;
        seen.insert(out == c2 ? "C2" : "C4");
    }
    EXPECT_EQ(seen.size(), 2u);

    // Away from the corners: the nearest corner itself.
    context_->registry.Clear();
    // From (28, 22) the corner (30, 30) is about 8.2 away and the next nearest, (30, 0), about
    // 22.1. An NPC that is not at a corner goes to the nearest one first, with no random choice.
    NpcRecord& walker = Npc(1, 5, {28, 22, 0});
    Vertex3 out = Before;
    Controller().PickRandomPatrolPoint(walker, c1, c3, out);
    EXPECT_EQ(out, c3);

    // The patrol node: one of the free neighbours, in the patrol's room only.
    TaskRecord patrol(static_cast<std::int32_t>(NpcTask::Patrol), 300, 19, 20);
    // Parameter 18 holds the patrol's room. It matches the patroller's room here and is changed to
    // 4 further down, after which no node may be picked.
    patrol.SetParam(18, 5);
    // The four nodes one straight step of 10 from (10, 10); a diagonal such as (20, 20) would fail
    // the check.
    const std::set<std::pair<float, float>> around{{10, 0}, {0, 10}, {20, 10}, {10, 20}};
    context_->registry.Clear();
    NpcRecord& patroller = Npc(1, 5, {10, 10, 0});
    // The pick is random, so it is repeated. A call that picks nothing is accepted here as well;
    // the case with a single free neighbour below is the one that demands a result.
    for (int i = 0; i < 10; ++i) {
        out = Before;
        Controller().PickPatrolNode(patroller, patrol, out);
        EXPECT_TRUE(out == Before || around.count({out.x, out.y}) == 1) << out;
    }
    // Three neighbours taken by others: the fourth.
    std::int32_t id = 10;
    for (const Vertex3& at : {Vertex3{10, 0, 0}, Vertex3{0, 10, 0}, Vertex3{20, 10, 0}})
        Npc(++id, 5, at).teamId = 100;
    out = Before;
    Controller().PickPatrolNode(patroller, patrol, out);
    EXPECT_EQ(out, (Vertex3{10, 20, 0}));
    patrol.SetParam(18, 4);
    out = Before;
    Controller().PickPatrolNode(patroller, patrol, out);
    EXPECT_EQ(out, Before);
    (void)grid;
    ExpectHandedBack();
}

} // namespace

namespace {

// Adds to the route fixture NPCs that hold a task of one shared goal. They all stand in room 1, so
// only distance, flags and task parameters tell them apart.
class EscortZoneTest : public RoutePointsTest {
protected:
    static constexpr std::int32_t Goal = 300;
    // An AI-driven NPC of team 50 on the task, known to the game where it stands.
    NpcRecord& OnTask(std::int32_t id, const Vertex3& at, NpcTask task, std::uint32_t flags = 0)
    {
        NpcRecord& npc = Npc(id, 1, at);
        npc.control = 1;
        npc.goal = Goal;
        npc.task = static_cast<std::int32_t>(task);
        npc.flags = flags;
        npc.observation = 10;
        game_.AddTroop(id, FakeGame::Troop(1, at, TroopObjInfo::Kind));
        return npc;
    }
    // The reference is taken before the record moves into the list, which owns it from then on; it
    // stays usable only while the record is in that list. Parameter 0 is the id of the partner,
    // the charge for an escort and the escort for a charge, with 0 for none.
    static TaskRecord& Task(NpcRecord& npc, NpcTask code, std::int32_t param0)
    {
        auto task = std::make_unique<TaskRecord>(static_cast<std::int32_t>(code), Goal, 1, 20);
        task->SetParam(0, param0);
        TaskRecord& kept = *task;
        EXPECT_EQ(npc.taskList.Insert(std::move(task)), nullptr);
        return kept;
    }
    // Empties the queue while reading it: messages of other types are dropped and a second call
    // returns nothing. The ids keep the order in which the arrivals were queued.
    std::vector<std::int32_t> Arrivals()
    {
        std::vector<std::int32_t> ids;
        while (!context_->queue.IsEmpty()) {
            const AiMessagePtr message = context_->queue.Pop();
            if (message->GetType() == ArrivedMessage::Type)
                ids.push_back(static_cast<const ArrivedMessage&>(*message).characterId);
        }
        return ids;
    }
};

// The escort's own charge goes on in each case. The second charge in the zone is sent on too
// unless the team has another escort whose charge is 0, who could still fetch it.
TEST_F(EscortZoneTest, TheChargeInTheZoneGoesOnAndTheOthersWhenNoEscortIsFree)
{
    struct Case {
        std::string name;
        // Another escort of the team on ESCORT, with or without a charge; none when absent.
        bool otherEscort;
        std::int32_t otherCharge;
        std::vector<std::int32_t> sentOn;
    };
    // The zone reaches 60 round the escort at the origin: charges 2 and 3 inside, 4 beyond.
    const Case cases[] = {
        {"no other escort: every charge in the zone", false, 0, {2, 3}},
        {"a busy escort: every charge in the zone", true, 9, {2, 3}},
        {"a free escort: its own charge only", true, 0, {2}},
    };
    for (const Case& k : cases) {
        context_->registry.Clear();
        // Arrivals left over from an earlier case would be counted among those of this one.
        context_->queue.Clear();
        NpcRecord& escort = OnTask(1, {0, 0, 0}, NpcTask::Escort);
        TaskRecord& task = Task(escort, NpcTask::Escort, 2);
        NpcRecord& own = OnTask(2, {30, 0, 0}, NpcTask::WaitEscort, kFlagWaiting);
        // At 59 this charge is just within the reach of 60, and the next one at 61 is just outside
        // it.
        NpcRecord& other = OnTask(3, {0, 59, 0}, NpcTask::WaitEscort, kFlagWaiting);
        NpcRecord& far = OnTask(4, {61, 0, 0}, NpcTask::WaitEscort, kFlagWaiting);
        // The other escort stands 200 away, far outside the zone, so being free counts for the
        // team as a whole and not by distance.
        if (k.otherEscort)
            Task(OnTask(5, {200, 0, 0}, NpcTask::Escort), NpcTask::Escort, k.otherCharge);
        Controller().CheckEscortZone(escort, task);
        EXPECT_EQ(Arrivals(), k.sentOn) << k.name;
        // Compared as a whole value: the waiting flag must be gone and the alert flag set.
        EXPECT_EQ(own.flags, kFlagAlert) << k.name;
        EXPECT_EQ(other.flags, k.sentOn.size() == 2 ? kFlagAlert : kFlagAlert | kFlagWaiting) << k.name;
        // The alert reaches even the charge beyond the zone, but it keeps waiting and no arrival
        // is queued for it.
        EXPECT_EQ(far.flags, kFlagAlert | kFlagWaiting) << k.name;
        EXPECT_EQ(escort.flags, 0u) << k.name;
    }
}

TEST_F(EscortZoneTest, ACapturedChargeIsReleasedAndOneNeitherWaitingNorCapturedStays)
{
    NpcRecord& escort = OnTask(1, {0, 0, 0}, NpcTask::Escort);
    TaskRecord& task = Task(escort, NpcTask::Escort, 2);
    NpcRecord& captured = OnTask(2, {10, 0, 0}, NpcTask::WaitEscort, kFlagCaptured);
    // With no other escort about, this charge would be sent on if it were waiting. Having neither
    // flag, it is alerted and gets no arrival.
    NpcRecord& idle = OnTask(3, {20, 0, 0}, NpcTask::WaitEscort);
    Controller().CheckEscortZone(escort, task);
    EXPECT_EQ(Arrivals(), std::vector<std::int32_t>{2});
    EXPECT_EQ(captured.flags, kFlagAlert);
    EXPECT_EQ(idle.flags, kFlagAlert);
}

TEST_F(EscortZoneTest, ASecondEscortIsHandedToAChargeWithoutOneInAtMostTenRounds)
{
    NpcRecord& escort = OnTask(1, {0, 0, 0}, NpcTask::Escort);
    OnTask(2, {10, 0, 0}, NpcTask::WaitEscort);
    NpcRecord& alone = OnTask(3, {20, 0, 0}, NpcTask::WaitEscort);
    TaskRecord& waiting = Task(alone, NpcTask::WaitEscort, 0);
    // Both escorts name charge 2, so one of them can be spared for charge 3, whose own escort
    // parameter is still 0.
    for (std::int32_t id : {6, 7})
        Task(OnTask(id, {10, 10, 0}, NpcTask::Escort), NpcTask::Escort, 2);

    // One charge counted: nothing to share.
    Controller().ShareSpareEscorts(escort, 1);
    EXPECT_EQ(waiting.GetParam(0), 0);
    Controller().ShareSpareEscorts(escort, 2);
    EXPECT_EQ(waiting.GetParam(0), 7);
    // Any count ends after ten rounds.
    waiting.SetParam(0, 0);
    // The escort parameter was emptied just before, so this call has a charge to serve again. With
    // the largest count, a loop bounded by the count alone would run for billions of rounds.
    Controller().ShareSpareEscorts(escort, std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(waiting.GetParam(0), 7);
}

} // namespace
