// Overwatch: a bounding NPC's arrival by the game's snapshot, the training pause, and the pair
// step across rooms (one covers kneeling, its partner is sent bounding and then moves itself).
#include "ai/AIContext.h"
#include "ai/behaviour/AIController.h"
#include "ai/runtime/AiCodes.h"
#include "ai/runtime/GoalTable.h"
#include "tests/ai/DemoNets.h"
#include "tests/ai/support/FakeGame.h"
#include "tests/ai/support/HandNets.h"
#include "tests/ai/support/QueuedOrders.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

namespace {

constexpr std::int32_t WatchGoal = 800;
constexpr std::int32_t WatchNextGoal = 801;

// A member of the watching squad (team 50, the AI drives it) on the overwatch task, with its troop
// in the game; the objective list, when given, holds the rooms in turn from the first.
NpcRecord& AddWatcher(AIContext& context, FakeGame& game, std::int32_t id, const FakeGame::Troop& troop,
                      std::initializer_list<std::int32_t> rooms = {})
{
    NpcRecord& npc = AddNpc(context, id, troop.room, troop.position);
    npc.control = 1;
    npc.goal = WatchGoal;
    npc.task = CodeOf(NpcTask::Overwatch);
    npc.lastRoom = troop.room;
    npc.taskList.Insert(std::make_unique<TaskRecord>(CodeOf(NpcTask::Overwatch), WatchGoal, 0, 20));
    if (rooms.size() != 0) {
        auto objectives = std::make_unique<TaskRecord>(CodeOf(NpcTask::Objectives), WatchGoal, 1, 20);
        std::int32_t index = 8;
        for (const std::int32_t room : rooms)
            objectives->SetParam(index++, room);
        objectives->SetParam(18, *rooms.begin());
        npc.taskList.Insert(std::move(objectives));
    }
    game.AddTroop(id, troop);
    return npc;
}

class OverwatchBehaviourTest : public ThreeRoomsTest {
protected:
    void SetGoal(NpcGoal code, bool linked = false)
    {
        context_->goals.Remove(WatchGoal);
        context_->goals.AddGoal(50, WatchGoal, static_cast<std::uint8_t>(CodeOf(code)), linked ? WatchNextGoal : 0);
        if (linked && !context_->goals.Find(WatchNextGoal))
            context_->goals.AddGoal(50, WatchNextGoal, static_cast<std::uint8_t>(CodeOf(NpcGoal::Attack)), 0);
    }

    NpcRecord& Member(std::int32_t id, std::int32_t room, const Vertex3& at, std::initializer_list<std::int32_t> rooms,
                      const Vertex3& velocity = {})
    {
        return AddWatcher(*context_, game_, id, FakeGame::Troop(room, at, GameObjInfo::Kind, {}, velocity), rooms);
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
        NpcRecord& npc = Member(id++, 2, {30, 0, 0}, {}, c.velocity);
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
    NpcRecord& npc = Member(1, 2, {30, 0, 0}, {3});
    npc.taskList.Find(WatchGoal, CodeOf(NpcTask::Overwatch))->priority = 8;
    Run(npc);
    // One callback request, nothing else.
    EXPECT_EQ(game_.SentTypes(), std::vector<std::int32_t>{RequestCallbackMessage::Type});
    EXPECT_EQ(npc.flags & (kFlagCovering | kFlagOverwatchBound), 0u);
}

TEST_F(OverwatchBehaviourTest, SpreadSquadCoversWhileTheRearmostBoundsForward)
{
    SetGoal(NpcGoal::AttackRooms);
    // The front member stands in the first room of the list, clear of enemies: on to the next.
    NpcRecord& front = Member(1, 2, {40, 0, 0}, {2, 3});
    NpcRecord& rear = Member(2, 1, {0, 0, 0}, {2, 3});

    Run(front);
    EXPECT_EQ(front.taskList.Find(WatchGoal, CodeOf(NpcTask::Objectives))->GetParam(18), 3);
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
        NpcRecord& npc = Member(1, 2, {30, 0, 0}, {});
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
    NpcRecord& front = Member(1, 1, rooms_.h2->position, {2});
    NpcRecord& rear = Member(2, 1, rooms_.h0->position, {2});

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

// Two members on the demo level, one in the hall and one in the corridor, attack the corridor and
// then the office; the game walks every move at once and reports the arrivals, each of which runs
// the member's overwatch step again.
class OverwatchOnTheDemo : public ::testing::Test {
protected:
    void SetUp() override
    {
        nets_.LendTo(game_);
        for (std::int32_t room = DemoNets::Hall; room <= DemoNets::Office; ++room)
            game_.SetFloors(room, {0}, 12);
        game_.SetAiReceiver([this](AiMessagePtr message) { context_->receiver.Receive(std::move(message)); });
        context_->goals.AddGoal(50, WatchGoal, static_cast<std::uint8_t>(CodeOf(NpcGoal::AttackRooms)), WatchNextGoal);
        context_->goals.AddGoal(50, WatchNextGoal, static_cast<std::uint8_t>(CodeOf(NpcGoal::Attack)), 0);
        Member(1, DemoNets::Corridor, {50, 15, 0});
        Member(2, DemoNets::Hall, {21, 8, 0});
    }
    void Member(std::int32_t id, std::int32_t room, const Vertex3& at)
    {
        FakeGame::Troop troop(room, at, TroopObjInfo::Kind);
        troop.character.moveCode = CharacterInfo::Still;
        troop.character.stance = 1;
        AddWatcher(*context_, game_, id, troop, {DemoNets::Corridor, DemoNets::Office});
    }
    void Step(NpcRecord& npc)
    {
        context_->controller.RunOverwatchTask(npc, *context_->goals.Find(WatchGoal),
                                              *npc.taskList.Find(WatchGoal, CodeOf(NpcTask::Overwatch)));
    }
    // The NPC's place from the game, then its step.
    void Arrive(std::int32_t id)
    {
        NpcRecord* npc = context_->registry.Find(id, true);
        if (!npc)
            return;
        const FakeGame::Troop troop = game_.TroopState(id);
        {
            const std::scoped_lock world(context_->registry.WorldLock());
            npc->room = troop.room;
            npc->position = troop.position;
            npc->lastRoom = troop.room;
        }
        Step(*npc);
    }

    struct Outcome {
        bool coveredWhileOtherMoved = false;
        bool advanced = false;
        bool inOffice = false;
    };
    // The pair's steps until the goal advances or so many tenths of a second have gone by; the
    // first call starts both members.
    Outcome Play(int ticks)
    {
        if (!started_) {
            game_.FlushDeletions();
            game_.SetAutopilot(15.0f);
            Step(*context_->registry.Find(1));
            Step(*context_->registry.Find(2));
            started_ = true;
        }
        Outcome outcome;
        for (int tick = 0; tick < ticks && !outcome.advanced; ++tick) {
            game_.AdvanceClock(100);
            game_.FlushDeletions();
            std::vector<std::int32_t> arrivals;
            while (const AiMessagePtr message = context_->queue.Pop()) {
                if (message->GetType() == ArrivedMessage::Type)
                    arrivals.push_back(static_cast<const ArrivedMessage&>(*message).characterId);
                if (message->GetType() == CallCmdMessage::Type)
                    outcome.advanced = outcome.advanced || static_cast<const CallCmdMessage&>(*message).subCode == 6;
            }
            for (const std::int32_t id : arrivals)
                Arrive(id);
            outcome.inOffice = outcome.inOffice || game_.TroopState(1).room == DemoNets::Office ||
                game_.TroopState(2).room == DemoNets::Office;
            const NpcRecord& a = *context_->registry.Find(1);
            const NpcRecord& b = *context_->registry.Find(2);
            outcome.coveredWhileOtherMoved = outcome.coveredWhileOtherMoved ||
                ((a.flags & kFlagCovering) != 0 && b.moveState == 4) ||
                ((b.flags & kFlagCovering) != 0 && a.moveState == 4);
        }
        return outcome;
    }

    TempDir dir_;
    DemoNets nets_{dir_.Path().string()};
    FakeGame game_;
    std::unique_ptr<AIContext> context_ = AIContext::Create(game_.Owner(), FakeGame::Table());
    bool started_ = false;
};

TEST_F(OverwatchOnTheDemo, ThePairCoversInTurnAcrossTheRoomsAndThenAdvancesItsGoal)
{
    const Outcome outcome = Play(1200);
    EXPECT_TRUE(outcome.coveredWhileOtherMoved);
    EXPECT_TRUE(outcome.inOffice);
    EXPECT_TRUE(outcome.advanced);
    EXPECT_EQ(game_.PlacedCount(), game_.DeletedCount());
    EXPECT_EQ(game_.Snapshots().live.load(), 0);
}

// An enemy in the corridor holds the attack there: the pair aims at the corridor and neither goes
// on into the office nor advances its goal. Once the enemy is down, the attack goes on.
TEST_F(OverwatchOnTheDemo, AnAttackHoldsAtTheFirstListedRoomWithAnEnemyInIt)
{
    NpcRecord& enemy = AddNpc(*context_, 9, DemoNets::Corridor, {62, 15, 0});
    enemy.teamId = 60;
    Outcome outcome = Play(600);
    EXPECT_FALSE(outcome.inOffice);
    EXPECT_FALSE(outcome.advanced);
    for (const std::int32_t id : {1, 2}) {
        const NpcRecord& member = *context_->registry.Find(id);
        EXPECT_EQ(member.taskList.Find(WatchGoal, CodeOf(NpcTask::Objectives))->GetParam(18), DemoNets::Corridor) << id;
    }

    {
        const std::scoped_lock world(context_->registry.WorldLock());
        enemy.health = 0;
    }
    context_->receiver.RefreshNpcAndPostArrived(*context_->registry.Find(1));
    context_->receiver.RefreshNpcAndPostArrived(*context_->registry.Find(2));
    outcome = Play(1200);
    EXPECT_TRUE(outcome.inOffice);
    EXPECT_TRUE(outcome.advanced);
}

} // namespace
