// Pursue: a defender's chase (kept up to two rooms away, dropped beyond or with no way), an
// attacker's objective (advance, shoot from cover inside, else head there), a hunter's nearest
// target or alerted enemy, and the move step's fall-backs down to a random wait.
#include "ai/AIContext.h"
#include "ai/behaviour/AIController.h"
#include "ai/runtime/AiCodes.h"
#include "ai/runtime/AiRandom.h"
#include "ai/runtime/GoalTable.h"
#include "ai/runtime/NodeQueries.h"
#include "tests/ai/DemoNets.h"
#include "tests/ai/support/FakeGame.h"
#include "tests/ai/support/HandNets.h"
#include "tests/ai/support/QueuedOrders.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr std::int32_t PursuerGoal = 700;
constexpr std::int32_t PursuerNextGoal = 701;
constexpr std::int32_t PursuedId = 9;
// Rooms 5 to 8 in a row; room 9 stands apart with two linked nodes; room 10 has no nodes.
constexpr std::int32_t ChaseFirstRoom = 5;
constexpr std::int32_t ChaseLastRoom = 8;
constexpr std::int32_t ApartRoom = 9;
constexpr std::int32_t BareRoom = 10;

// Room r of the row starts at x = 30 (r - 5): floor nodes at +0, +10 and +20 in a chain, the
// portal from the room before at -5 by the first, the portal to the next at +25 by the last.
float ChaseBase(std::int32_t room)
{
    return 30.0f * static_cast<float>(room - ChaseFirstRoom);
}

Vertex3 ChaseFloor(std::int32_t room, int i)
{
    return {ChaseBase(room) + 10.0f * static_cast<float>(i), 0, 0};
}

// The portal out of the pursuer's room toward the rest of the row.
const Vertex3 ChaseDoor{25, 0, 0};

FakeGame::Troop StillTroop(std::int32_t room, const Vertex3& at)
{
    FakeGame::Troop troop(room, at, TroopObjInfo::Kind);
    troop.character.stance = 1;
    troop.character.moveCode = CharacterInfo::Still;
    return troop;
}

class PursueBehaviourTest : public ThreeRoomsTest {
protected:
    void SetUp() override
    {
        NavPortalNode* before = nullptr;
        for (std::int32_t room = ChaseFirstRoom; room <= ChaseLastRoom; ++room) {
            NavNode& f0 = nets_.Node(room, ChaseFloor(room, 0));
            NavNode& f1 = nets_.Node(room, ChaseFloor(room, 1));
            NavNode& f2 = nets_.Node(room, ChaseFloor(room, 2));
            nets_.Chain({&f0, &f1, &f2});
            NavPortalNode* in = nullptr;
            if (before) {
                in = &nets_.Portal(room, before->position, &f0);
                HandNets::Partners(*before, *in);
            }
            before = nullptr;
            if (room < ChaseLastRoom) {
                before = &nets_.Portal(room, ChaseFloor(room, 2) + Vertex3{5, 0, 0}, &f2);
                if (in)
                    nets_.PortalLink(*in, *before, 30);
            }
        }
        nets_.Link(nets_.Node(ApartRoom, {0, 0, 0}), nets_.Node(ApartRoom, {10, 0, 0}));
        AddGoal(NpcGoal::Defend, false);
    }

    AIController& Controller() { return context_->controller; }

    void AddGoal(NpcGoal code, bool linked)
    {
        context_->goals.Remove(PursuerGoal);
        context_->goals.AddGoal(50, PursuerGoal, static_cast<std::uint8_t>(CodeOf(code)), linked ? PursuerNextGoal : 0);
    }

    NpcRecord& Pursuer(std::int32_t room = ChaseFirstRoom, const Vertex3& at = ChaseFloor(ChaseFirstRoom, 0))
    {
        NpcRecord& npc = AddNpc(*context_, 1, room, at);
        npc.control = 1;
        npc.goal = PursuerGoal;
        npc.task = CodeOf(NpcTask::Pursue);
        npc.lastRoom = room;
        npc.taskList.Insert(std::make_unique<TaskRecord>(CodeOf(NpcTask::Pursue), PursuerGoal, 0, 20));
        game_.AddTroop(1, StillTroop(room, at));
        return npc;
    }
    // The other side's character: its record where the AI last saw it, its troop where the game
    // has it.
    NpcRecord& Pursued(std::int32_t room, const Vertex3& at, std::optional<std::int32_t> gameRoom = std::nullopt)
    {
        NpcRecord& enemy = AddNpc(*context_, PursuedId, room, at);
        enemy.teamId = 100;
        enemy.control = 1;
        const std::int32_t actual = gameRoom.value_or(room);
        game_.AddTroop(PursuedId, StillTroop(actual, actual == room ? at : ChaseFloor(actual, 1)));
        return enemy;
    }
    // The goal's objective: a point area (two parameters in use), or the whole room.
    void Objective(NpcRecord& npc, std::int32_t room, std::optional<Vertex3> point)
    {
        auto objectives = std::make_unique<TaskRecord>(CodeOf(NpcTask::Objectives), PursuerGoal, point ? 2 : 1, 20);
        if (point) {
            objectives->SetParam(0, static_cast<std::int32_t>(point->x));
            objectives->SetParam(1, static_cast<std::int32_t>(point->y));
            objectives->SetParam(2, static_cast<std::int32_t>(point->z));
        } else {
            objectives->SetParam(8, 1);
        }
        objectives->SetParam(18, room);
        npc.taskList.Insert(std::move(objectives));
    }
    void Run(NpcRecord& npc)
    {
        Controller().RunPursue(npc, *context_->goals.Find(PursuerGoal),
                               *npc.taskList.Find(PursuerGoal, CodeOf(NpcTask::Pursue)));
    }
    // The targets of the moves sent so far.
    std::vector<Vertex3> MovesSent() const
    {
        std::vector<Vertex3> moves;
        game_.ForEachSent([&](const CAIMessage& message) {
            if (message.GetType() == MoveCmdMessage::Type)
                moves.push_back(static_cast<const MoveCmdMessage&>(message).target);
        });
        return moves;
    }
    // One run that advances the goal (its follow-on order queued), shoots from cover, or moves to
    // dest; nothing else of the three.
    void RunExpecting(NpcRecord& npc, bool advances, bool shootsFromCover, const std::optional<Vertex3>& dest)
    {
        const std::size_t moves = MovesSent().size();
        Run(npc);
        const std::vector<std::pair<std::int32_t, std::int32_t>> advance{{PursuerNextGoal, 7}};
        EXPECT_EQ(TakeQueuedOrders(*context_) == advance, advances);
        EXPECT_EQ(shotFromCover_, shootsFromCover ? 1 : 0);
        EXPECT_EQ(MovesSent().size(), moves + (dest ? 1 : 0));
        if (dest) {
            EXPECT_EQ(npc.destination, *dest);
        }
    }
    bool ArrivalQueued() const { return context_->queue.HasEquivalent(ArrivedMessage(0, 1, {})); }
    // Shoot-from-cover, counted instead of run.
    void CountShootingFromCover()
    {
        Controller().SetRoutine(Routine::ShootFromCover,
                                [this](NpcRecord&, GoalRecord&, TaskRecord&) { ++shotFromCover_; });
    }
    void Reset()
    {
        context_->registry.Clear();
        context_->queue.Clear();
        shotFromCover_ = 0;
    }

    int shotFromCover_ = 0;
};

TEST_F(PursueBehaviourTest, TheRowCountsTheRoomsBetween)
{
    NpcRecord& npc = Pursuer();
    MessageReceiver& receiver = context_->receiver;
    for (std::int32_t room = ChaseFirstRoom + 1; room <= ChaseLastRoom; ++room)
        EXPECT_EQ(receiver.RoomHops(npc, npc.position, npc.room, ChaseFloor(room, 1), room, 0), room - ChaseFirstRoom);
    EXPECT_EQ(receiver.RoomHops(npc, npc.position, npc.room, {0, 0, 0}, ApartRoom, 0), 0);
}

TEST_F(PursueBehaviourTest, ADefenderChasesItsTargetTwoRoomsAwayAndDropsItBeyond)
{
    struct Case {
        std::string name;
        // The target's room, as the record and as the game have it; none: no target.
        std::optional<std::int32_t> room;
        std::optional<std::int32_t> gameRoom;
        // Where the NPC is sent; none: the chase is dropped and the NPC refreshed.
        std::optional<Vertex3> dest;
    };
    const Case cases[] = {
        {"in its room: cover near it", ChaseFirstRoom, std::nullopt, ChaseFloor(ChaseFirstRoom, 1)},
        {"the next room", 6, std::nullopt, ChaseDoor},
        {"two rooms on", 7, std::nullopt, ChaseDoor},
        {"three rooms on", 8, std::nullopt, std::nullopt},
        {"no way there", ApartRoom, std::nullopt, std::nullopt},
        {"the game's place counts", ChaseFirstRoom, 8, std::nullopt},
        {"no target", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Reset();
        NpcRecord& npc = Pursuer();
        if (k.room) {
            const Vertex3 at = *k.room == ChaseFirstRoom ? ChaseFloor(ChaseFirstRoom, 2) : ChaseFloor(*k.room, 1);
            Pursued(*k.room, *k.room == ApartRoom ? Vertex3{10, 0, 0} : at, k.gameRoom);
            npc.target = PursuedId;
        }
        const std::size_t moves = MovesSent().size();
        Run(npc);

        if (k.dest) {
            EXPECT_EQ(npc.destination, *k.dest);
            EXPECT_EQ(npc.target, PursuedId);
            ASSERT_EQ(MovesSent().size(), moves + 1);
            EXPECT_EQ(MovesSent().back(), npc.waypoint);
            EXPECT_FALSE(ArrivalQueued());
        } else {
            EXPECT_EQ(npc.target, 0);
            EXPECT_EQ(MovesSent().size(), moves);
            EXPECT_TRUE(ArrivalQueued());
        }
        if (k.gameRoom) {
            EXPECT_EQ(context_->registry.Find(PursuedId)->room, *k.gameRoom);
        }
    }
    ExpectCleanEnd(game_, *context_, BareRoom);
}

TEST_F(PursueBehaviourTest, AnAttackerAdvancesShootsFromCoverInItsAreaOrHeadsThere)
{
    struct Case {
        std::string name;
        bool linked;
        std::int32_t areaRoom;
        // A point area, or none for the whole room.
        std::optional<Vertex3> point;
        bool advances;
        bool shootsFromCover;
        std::optional<Vertex3> dest;
    };
    const Case cases[] = {
        {"area clear, a follow-on: advance", true, ChaseFirstRoom, std::nullopt, true, false, std::nullopt},
        {"in its area: shoot from cover", false, ChaseFirstRoom, ChaseFloor(ChaseFirstRoom, 0), false, true,
         std::nullopt},
        {"the area ahead in the room", false, ChaseFirstRoom, ChaseFloor(ChaseFirstRoom, 2), false, false,
         ChaseFloor(ChaseFirstRoom, 2)},
        {"the area in the next room: its door", false, 6, ChaseFloor(6, 1), false, false, ChaseDoor},
    };
    CountShootingFromCover();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Reset();
        AddGoal(NpcGoal::Attack, k.linked);
        NpcRecord& npc = Pursuer();
        Objective(npc, k.areaRoom, k.point);
        RunExpecting(npc, k.advances, k.shootsFromCover, k.dest);
    }
    ExpectCleanEnd(game_, *context_, BareRoom);
}

TEST_F(PursueBehaviourTest, AHunterGoesForTheNearestAlertedEnemyOrShootsFromCover)
{
    struct Case {
        std::string name;
        NpcGoal goal;
        bool linked;
        // An alerted enemy's room; none: nobody.
        std::optional<std::int32_t> enemyRoom;
        bool advances;
        bool shootsFromCover;
        std::optional<Vertex3> dest;
    };
    const Case cases[] = {
        {"no target left, a follow-on: advance", NpcGoal::SeekDestroy, true, std::nullopt, true, false, std::nullopt},
        {"nobody to hunt: shoot from cover", NpcGoal::SeekDestroy, false, std::nullopt, false, true, std::nullopt},
        {"an enemy in the room: cover near it", NpcGoal::Destroy, false, ChaseFirstRoom, false, false,
         ChaseFloor(ChaseFirstRoom, 1)},
        {"an enemy two rooms on: the next room's door", NpcGoal::SeekDestroy, false, 7, false, false, ChaseDoor},
    };
    CountShootingFromCover();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Reset();
        AddGoal(k.goal, k.linked);
        NpcRecord& npc = Pursuer();
        if (k.enemyRoom) {
            const std::int32_t room = *k.enemyRoom;
            Pursued(room, room == ChaseFirstRoom ? ChaseFloor(room, 2) : ChaseFloor(room, 1)).flags |= kFlagAlert;
        }
        RunExpecting(npc, k.advances, k.shootsFromCover, k.dest);
    }
    ExpectCleanEnd(game_, *context_, BareRoom);
}

TEST_F(PursueBehaviourTest, WithNoPathAnywhereItLooksAgainWithinASecondByItsOwnDraw)
{
    struct Case {
        std::string name;
        std::int32_t room;
        std::uint16_t seed;
        // Standing next to cover it walks there; with none it waits for its own draw.
        bool moves;
    };
    const Case cases[] = {
        {"cover next to it", ApartRoom, 1, true},
        {"no nodes, one seed", BareRoom, 1, false},
        {"no nodes, another seed", BareRoom, 40000, false},
    };
    AddGoal(NpcGoal::Escort, false);
    game_.SetClock(3000);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Reset();
        // Off the origin, which as a point to go to only refreshes the NPC.
        NpcRecord& npc = Pursuer(k.room, k.room == ApartRoom ? Vertex3{0, 0, 0} : Vertex3{3, 3, 0});
        npc.seed = k.seed;
        std::uint16_t state = k.seed;
        const std::int32_t wait = RandomUpTo(1000, state);
        const std::size_t moves = MovesSent().size();
        std::vector<std::int32_t> calls;
        Run(npc);

        game_.ForEachSent([&](const CAIMessage& message) {
            if (message.GetType() == RequestCallbackMessage::Type)
                calls.push_back(static_cast<const RequestCallbackMessage&>(message).callTime);
        });
        EXPECT_EQ(MovesSent().size(), moves + (k.moves ? 1 : 0));
        if (k.moves) {
            EXPECT_EQ(npc.destination, (Vertex3{10, 0, 0}));
            EXPECT_EQ(npc.seed, k.seed);
        } else {
            ASSERT_FALSE(calls.empty());
            EXPECT_EQ(calls.back(), 3000 + wait);
            EXPECT_EQ(npc.seed, state);
            EXPECT_EQ(npc.moveState, 4);
        }
    }
}

TEST_F(PursueBehaviourTest, InARoomItHasNotStoppedInYetItTakesCoverFirst)
{
    struct Case {
        std::string name;
        std::int32_t lastRoom;
        bool takesCover;
    };
    const Case cases[] = {
        // No target to chase: the chase ends in a refresh.
        {"stopped in this room: the chase", ChaseFirstRoom, false},
        {"just come in: cover", 6, true},
    };
    // Spots tested on the way to cover stand on the floor and join the net.
    game_.SetFloors(ChaseFirstRoom, {0}, 12);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Reset();
        NpcRecord& npc = Pursuer();
        npc.classId = 1;
        npc.lastRoom = k.lastRoom;
        const std::size_t moves = MovesSent().size();
        Run(npc);
        EXPECT_EQ(MovesSent().size(), moves + (k.takesCover ? 1 : 0));
        EXPECT_EQ(ArrivalQueued(), !k.takesCover);
    }
}

// A guard of the office on a defend goal, armed, engaged with the player's character in the hall
// two rooms away, run through the task runner as the controller's own table has it.
class PursueOnTheDemoLevel : public ::testing::Test {
protected:
    void SetUp() override
    {
        nets_.LendTo(game_);
        for (std::int32_t room = DemoNets::Hall; room <= DemoNets::Office; ++room)
            game_.SetFloors(room, {0}, 12);
        context_->goals.AddGoal(100, PursuerGoal, static_cast<std::uint8_t>(CodeOf(NpcGoal::Defend)), 0);
        context_->tasks.Insert(std::make_unique<TaskRecord>(CodeOf(NpcTask::Pursue), PursuerGoal, 0, 20));
        const Vertex3 guardAt = nets_.Net(DemoNets::Office).nodes.front()->position;
        NpcRecord& guard = AddNpc(*context_, GuardId, DemoNets::Office, guardAt);
        guard.teamId = 100;
        guard.control = 1;
        guard.lastRoom = DemoNets::Office;
        guard.goal = PursuerGoal;
        guard.task = CodeOf(NpcTask::Pursue);
        guard.weapons = {{1, 200, 100}};
        guard.currentWeapon = 1;
        context_->controller.SetGoalTask(guard, false);
        game_.AddTroop(GuardId, StillTroop(DemoNets::Office, guardAt));
        const Vertex3 playerAt = nets_.Net(DemoNets::Hall).nodes.front()->position;
        AddNpc(*context_, PlayerId, DemoNets::Hall, playerAt);
        game_.AddTroop(PlayerId, StillTroop(DemoNets::Hall, playerAt));
    }

    static constexpr std::int32_t GuardId = 5;
    static constexpr std::int32_t PlayerId = 1;
    TempDir dir_;
    DemoNets nets_{dir_.Path().string()};
    FakeGame game_;
    std::unique_ptr<AIContext> context_ = AIContext::Create(game_.Owner(), FakeGame::Table());
};

TEST_F(PursueOnTheDemoLevel, TheGuardFiresAndHeadsForTheOfficeDoorTowardItsTarget)
{
    NpcRecord& guard = *context_->registry.Find(GuardId);
    game_.SetVisible(GuardId, PlayerId, true);
    guard.target = PlayerId;
    context_->controller.RunTask(guard, *context_->goals.Find(PursuerGoal),
                                 *guard.taskList.Find(PursuerGoal, CodeOf(NpcTask::Pursue)));

    std::vector<std::int32_t> shotAt;
    std::vector<Vertex3> moves;
    game_.ForEachSent([&](const CAIMessage& message) {
        if (message.GetType() == ShootCmdMessage::Type)
            shotAt.push_back(static_cast<const ShootCmdMessage&>(message).targetId);
        if (message.GetType() == MoveCmdMessage::Type)
            moves.push_back(static_cast<const MoveCmdMessage&>(message).target);
    });
    EXPECT_EQ(shotAt, std::vector<std::int32_t>{PlayerId});
    EXPECT_EQ(guard.target, PlayerId);
    // Its way leads through the office's door into the corridor, on toward the hall.
    bool door = false;
    for (const auto& node : nets_.Net(DemoNets::Office).portalNodes) {
        const auto& portal = static_cast<const NavPortalNode&>(*node);
        door = door || (portal.position == guard.destination && PortalValue(portal) == DemoNets::Corridor);
    }
    EXPECT_TRUE(door) << guard.destination;
    EXPECT_FALSE(guard.route.empty());
    EXPECT_EQ(moves, std::vector<Vertex3>{guard.waypoint});
    ExpectCleanEnd(game_, *context_, DemoNets::Rooms);
}

} // namespace
