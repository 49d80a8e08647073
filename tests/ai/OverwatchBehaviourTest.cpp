// Overwatch: a bounding NPC's arrival by the game's snapshot, the training pause, and the pair
// step across rooms (one covers kneeling, its partner is sent bounding and then moves itself).
#include "ai/behaviour/AIController.h"
#include "ai/behaviour/GoalTable.h"
#include "ai/runtime/AIContext.h"
#include "ai/runtime/AiCodes.h"
#include "tests/ai/support/FakeGame.h"
#include "tests/ai/support/HandNets.h"
#include "tests/ai/support/QueuedOrders.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace {

constexpr std::int32_t WatchGoal = 800;
constexpr std::int32_t WatchNextGoal = 801;

class OverwatchBehaviourTest : public ThreeRoomsTest {
protected:
    void SetGoal(NpcGoal code, bool linked = false)
    {
        context_->goals.Remove(WatchGoal);
        context_->goals.AddGoal(50, WatchGoal, static_cast<std::uint8_t>(CodeOf(code)), linked ? WatchNextGoal : 0);
        if (linked && !context_->goals.Find(WatchNextGoal))
            context_->goals.AddGoal(50, WatchNextGoal, static_cast<std::uint8_t>(CodeOf(NpcGoal::Attack)), 0);
    }

    NpcRecord& Member(std::int32_t id, std::int32_t room, const Vertex3& at, const Vertex3& velocity = {})
    {
        NpcRecord& npc = AddNpc(*context_, id, room, at);
        npc.control = 1;
        npc.goal = WatchGoal;
        npc.task = CodeOf(NpcTask::Overwatch);
        npc.lastRoom = room;
        npc.taskList.Insert(std::make_unique<TaskRecord>(CodeOf(NpcTask::Overwatch), WatchGoal, 0, 20));
        game_.AddTroop(id, FakeGame::Troop(room, at, GameObjInfo::Kind, {}, velocity));
        return npc;
    }
    // The whole room as the goal's objective.
    void ObjectiveRoom(NpcRecord& npc, std::int32_t room)
    {
        auto objectives = std::make_unique<TaskRecord>(CodeOf(NpcTask::Objectives), WatchGoal, 1, 20);
        objectives->SetParam(8, room);
        objectives->SetParam(18, room);
        npc.taskList.Insert(std::move(objectives));
    }
    void Run(NpcRecord& npc)
    {
        context_->controller.RunOverwatchTask(npc, *context_->goals.Find(WatchGoal),
                                              *npc.taskList.Find(WatchGoal, CodeOf(NpcTask::Overwatch)));
    }
    std::vector<std::int32_t> StancesSent() const
    {
        std::vector<std::int32_t> stances;
        game_.ForEachSent([&](const CAIMessage& message) {
            if (message.GetType() == StanceCmdMessage::Type)
                stances.push_back(static_cast<const StanceCmdMessage&>(message).stance);
        });
        return stances;
    }
    std::size_t MovesSent() const
    {
        std::size_t moves = 0;
        game_.ForEachSent([&](const CAIMessage& message) { moves += message.GetType() == MoveCmdMessage::Type; });
        return moves;
    }
};

TEST_F(OverwatchBehaviourTest, BoundingNpcArrivesWhenTheSnapshotShowsNoSpeed)
{
    struct Case {
        const char* name;
        Vertex3 velocity;
        bool arrived;
    };
    const Case cases[] = {
        {"standing still", {0, 0, 0}, true},
        {"drifting backwards", {-0.5f, -1.0f, -3.0f}, true},
        {"just under the threshold", {0.00009f, 0, 0}, true},
        {"walking along x", {0.001f, 0, 0}, false},
        {"falling", {0, 0, 0.5f}, false},
    };
    SetGoal(NpcGoal::Attack);
    std::int32_t id = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NpcRecord& npc = Member(id++, 2, {30, 0, 0}, c.velocity);
        npc.flags |= kFlagOverwatchBound;
        npc.destination = {50, 0, 0};
        npc.waypoint = {50, 0, 0};
        npc.moveState = 4;
        npc.SetPath({{40, 0, 0}, {50, 0, 0}});
        Run(npc);
        EXPECT_EQ((npc.flags & kFlagOverwatchBound) == 0, c.arrived);
        EXPECT_EQ(npc.moveState, c.arrived ? 7 : 4);
        EXPECT_EQ(npc.path.empty(), c.arrived);
    }
    // The check ends the step either way: nothing is ordered.
    EXPECT_EQ(MovesSent(), 0u);
    EXPECT_EQ(game_.Snapshots().live.load(), 0);
}

TEST_F(OverwatchBehaviourTest, TrainingTaskBelowPriorityNineOnlyWaits)
{
    SetGoal(NpcGoal::Training);
    NpcRecord& npc = Member(1, 2, {30, 0, 0});
    ObjectiveRoom(npc, 3);
    npc.taskList.Find(WatchGoal, CodeOf(NpcTask::Overwatch))->priority = 8;
    Run(npc);
    // One callback request, nothing else.
    EXPECT_EQ(game_.SentTypes(), std::vector<std::int32_t>{RequestCallbackMessage::Type});
    EXPECT_EQ(npc.flags & (kFlagCovering | kFlagOverwatchBound), 0u);
}

TEST_F(OverwatchBehaviourTest, SpreadSquadCoversWhileTheRearmostBoundsForward)
{
    SetGoal(NpcGoal::AttackRooms);
    NpcRecord& front = Member(1, 2, {40, 0, 0});
    NpcRecord& rear = Member(2, 1, {0, 0, 0});
    ObjectiveRoom(front, 2);
    ObjectiveRoom(rear, 2);

    Run(front);
    EXPECT_NE(front.flags & kFlagCovering, 0u);
    EXPECT_EQ(front.moveState, 7);
    EXPECT_EQ(front.destination, front.position);
    EXPECT_EQ(StancesSent(), std::vector<std::int32_t>{CodeOf(NpcStance::Kneel)});
    // The rear member bounds toward the front one's room.
    EXPECT_NE(rear.flags & kFlagOverwatchBound, 0u);
    EXPECT_EQ(rear.destinationRoom, 2);
    EXPECT_EQ(MovesSent(), 0u);

    // In its own step the rear member is the mover: it walks toward room 2.
    Run(rear);
    EXPECT_EQ(MovesSent(), 1u);
    EXPECT_EQ(rear.destinationRoom, 2);
    EXPECT_EQ(rear.moveState, 4);
    EXPECT_EQ(rear.flags & kFlagCovering, 0u);
    ExpectCleanEnd(game_, *context_, 4);
}

TEST_F(OverwatchBehaviourTest, HuntWithNoLiveTargetAdvancesALinkedGoalOrRefreshesTheSquad)
{
    struct Case {
        NpcGoal code;
        bool linked;
    };
    for (const Case c : {Case{NpcGoal::SeekDestroy, true}, Case{NpcGoal::Destroy, true},
                         Case{NpcGoal::SeekDestroy, false}, Case{NpcGoal::Destroy, false}}) {
        SCOPED_TRACE(testing::Message() << CodeOf(c.code) << (c.linked ? " linked" : " alone"));
        SetGoal(c.code, c.linked);
        context_->registry.Clear();
        NpcRecord& npc = Member(1, 2, {30, 0, 0});
        // Its one target drives no record.
        auto targets = std::make_unique<TaskRecord>(CodeOf(NpcTask::Targets), WatchGoal, 1, 16);
        targets->SetParam(0, 77);
        npc.taskList.Insert(std::move(targets));
        Run(npc);
        const auto orders = TakeQueuedOrders(*context_);
        if (c.linked)
            EXPECT_EQ(orders, (std::vector<std::pair<std::int32_t, std::int32_t>>{{1, 6}}));
        else
            EXPECT_TRUE(orders.empty());
        EXPECT_EQ(npc.destination, kUnsetPoint);
    }
    EXPECT_EQ(MovesSent(), 0u);
}

TEST_F(OverwatchBehaviourTest, SquadInOneRoomCoversWhileTheRearmostLeadsTheBound)
{
    SetGoal(NpcGoal::AttackRooms);
    NpcRecord& front = Member(1, 1, rooms_.h2->position);
    NpcRecord& rear = Member(2, 1, rooms_.h0->position);
    ObjectiveRoom(front, 2);
    ObjectiveRoom(rear, 2);

    Run(front);
    EXPECT_NE(front.flags & kFlagCovering, 0u);
    EXPECT_EQ(front.moveState, 7);
    EXPECT_EQ(StancesSent(), std::vector<std::int32_t>{CodeOf(NpcStance::Kneel)});
    EXPECT_EQ(MovesSent(), 0u);
    // The rearmost takes the bound.
    EXPECT_NE(rear.flags & kFlagOverwatchBound, 0u);

    Run(rear);
    EXPECT_EQ(MovesSent(), 1u);
    EXPECT_EQ(rear.moveState, 4);
    EXPECT_EQ(rear.destinationRoom, 1);
    EXPECT_EQ(rear.flags & kFlagCovering, 0u);
    // It bounds past the covering member to room 2's door.
    EXPECT_EQ(rear.destination, rooms_.p12->position);
    ExpectCleanEnd(game_, *context_, 4);
}

} // namespace
