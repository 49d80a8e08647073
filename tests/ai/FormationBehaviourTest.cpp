// The formation behaviour: members walking to their slots and holding there, a leader that goes on
// along a straight route and holds at a turn, and a squad in wedge behind the player on the demo
// hall.
#include "ai/AIContext.h"
#include "ai/behaviour/AIController.h"
#include "ai/runtime/AiCodes.h"
#include "tests/ai/DemoNets.h"
#include "tests/ai/support/FakeGame.h"
#include "tests/ai/support/HandNets.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr std::int32_t FormationGoalId = 400;
constexpr std::int32_t WedgeFormation = 5;
constexpr std::int32_t FormationGridRoom = 5;

FakeGame::Troop StillSquadTroop(std::int32_t room, const Vertex3& at, std::int32_t stance = 1)
{
    FakeGame::Troop troop(room, at, TroopObjInfo::Kind);
    troop.character.stance = stance;
    troop.character.moveCode = CharacterInfo::Still;
    return troop;
}

// The three slot points of the formation round the anchor for members of that half-width.
std::vector<Vertex3> SlotsRound(const AIContext& context, std::int32_t formation, const Vertex3& anchor,
                                const Vertex3& facing, float width)
{
    std::vector<Vertex3> slots;
    const float spacing = 5.0f * static_cast<float>(static_cast<int>(width));
    for (std::int32_t slot = 1; slot <= 3; ++slot) {
        const FormationSlot* place = context.formations.Find(formation, slot);
        const Vertex3 turned =
            RotateOffsetToFacing(facing, {static_cast<float>(place->dx), static_cast<float>(place->dy), 0.0f});
        slots.push_back({anchor.x + spacing * turned.x, anchor.y + spacing * turned.y, anchor.z + turned.z});
    }
    return slots;
}

// The last move sent for each NPC.
std::map<std::int32_t, Vertex3> LastMovesByNpc(const FakeGame& game)
{
    std::map<std::int32_t, Vertex3> moves;
    game.ForEachSent([&](const CAIMessage& message) {
        if (message.GetType() == MoveCmdMessage::Type) {
            const auto& move = static_cast<const MoveCmdMessage&>(message);
            moves[move.npcId] = move.target;
        }
    });
    return moves;
}

std::vector<std::int32_t> StoodUpNpcs(const FakeGame& game)
{
    std::vector<std::int32_t> npcs;
    game.ForEachSent([&](const CAIMessage& message) {
        if (message.GetType() == StanceCmdMessage::Type && static_cast<const StanceCmdMessage&>(message).stance == 1)
            npcs.push_back(static_cast<const StanceCmdMessage&>(message).npcId);
    });
    return npcs;
}

// A squad on the formation task over the hand-built rooms; room 5 holds a 5 x 5 grid 10 apart.
class FormationBehaviourTest : public ThreeRoomsTest {
protected:
    void SetUp() override
    {
        nets_.Grid(FormationGridRoom, 5);
        game_.SetFloors(FormationGridRoom, {0}, 12);
    }

    AIController& Controller() { return context_->controller; }
    NpcRecord& Squaddie(std::int32_t id, const Vertex3& at, std::int32_t formation = WedgeFormation)
    {
        NpcRecord& npc = AddNpc(*context_, id, FormationGridRoom, at);
        npc.control = 1;
        npc.squadId = 1;
        npc.goal = FormationGoalId;
        npc.task = CodeOf(NpcTask::Formation);
        npc.waypoint = at;
        auto task = std::make_unique<TaskRecord>(CodeOf(NpcTask::Formation), FormationGoalId, 4, 4);
        task->SetParam(0, formation);
        npc.taskList.Insert(std::move(task));
        game_.AddTroop(id, StillSquadTroop(FormationGridRoom, at));
        return npc;
    }
    // The leader's route: its objective point.
    void RouteTo(NpcRecord& npc, const Vertex3& point)
    {
        auto objectives = std::make_unique<TaskRecord>(CodeOf(NpcTask::Objectives), FormationGoalId, 6, 20);
        const std::int32_t params[] = {static_cast<std::int32_t>(point.x),
                                       static_cast<std::int32_t>(point.y),
                                       static_cast<std::int32_t>(point.z),
                                       32767,
                                       32767,
                                       32767};
        for (std::int32_t i = 0; i < 6; ++i)
            objectives->SetParam(i, params[i]);
        npc.taskList.Insert(std::move(objectives));
    }
    void Step(NpcRecord& npc)
    {
        GoalRecord goal;
        goal.id = FormationGoalId;
        TaskRecord* task = npc.taskList.Find(FormationGoalId, CodeOf(NpcTask::Formation));
        ASSERT_NE(task, nullptr);
        Controller().RunFormationTask(npc, goal, *task);
    }
};

TEST_F(FormationBehaviourTest, FormationZeroDoesNothing)
{
    NpcRecord& leader = Squaddie(1, {0, 0, 0}, 0);
    leader.flags |= kFlagFormationLead;
    NpcRecord& member = Squaddie(2, {20, 20, 0}, 0);
    Step(member);
    Step(leader);
    EXPECT_EQ(game_.SentCount(), 0u);
    EXPECT_EQ(member.flags, 0u);
}

TEST_F(FormationBehaviourTest, AMemberOffItsSlotStandsAndWalksStraightThere)
{
    NpcRecord& leader = Squaddie(1, {20, 20, 0});
    leader.flags |= kFlagFormationLead | kFlagFormationHold;
    leader.facing = {0, 10, 0};
    NpcRecord& member = Squaddie(2, {0, 0, 0});
    member.flags |= kFlagFormationHold;
    game_.AddTroop(2, StillSquadTroop(FormationGridRoom, {1, 1, 0}, 2));
    member.stance = 2;
    Step(member);

    const Vertex3 slot = SlotsRound(*context_, WedgeFormation, leader.position, leader.facing, 2.0f)[0];
    EXPECT_EQ(member.position, (Vertex3{1, 1, 0}));
    EXPECT_EQ(member.flags & kFlagFormationHold, 0u);
    EXPECT_EQ(member.path, std::vector<Vertex3>{slot});
    EXPECT_EQ(member.destination, slot);
    EXPECT_EQ(member.waypoint, slot);
    EXPECT_EQ(member.legStart, member.position);
    EXPECT_EQ(member.facing, slot - member.position);
    EXPECT_EQ(member.farTarget, kUnsetPoint);
    EXPECT_EQ(StoodUpNpcs(game_), std::vector<std::int32_t>{2});
    EXPECT_EQ(LastMovesByNpc(game_), (std::map<std::int32_t, Vertex3>{{2, slot}}));
}

TEST_F(FormationBehaviourTest, TheLastMemberInItsSlotSendsTheLeaderOnOrHoldsItAtATurn)
{
    struct Case {
        std::string name;
        // The leader's facing before; its route goes from (0, 0, 0) to (40, 0, 0).
        Vertex3 facing;
        bool turns;
    };
    const Case cases[] = {
        {"the same leg again goes on", {40, 0, 0}, false},
        {"a new direction holds", {0, 40, 0}, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        context_->registry.Clear();
        const std::size_t sentBefore = game_.SentCount();
        NpcRecord& leader = Squaddie(1, {0, 0, 0});
        leader.flags |= kFlagFormationLead | kFlagFormationHold;
        leader.facing = k.facing;
        RouteTo(leader, {40, 0, 0});
        const auto slots = SlotsRound(*context_, WedgeFormation, leader.position, leader.facing, 2.0f);
        std::vector<NpcRecord*> members;
        for (std::int32_t id = 2; id <= 4; ++id) {
            members.push_back(&Squaddie(id, slots[static_cast<std::size_t>(id - 2)]));
            members.back()->flags |= kFlagFormationHold;
        }
        members[2]->flags &= ~kFlagFormationHold;
        TaskRecord& wedge = *leader.taskList.Find(FormationGoalId, CodeOf(NpcTask::Formation));
        for (std::int32_t slot = 1; slot <= 3; ++slot)
            wedge.SetParam(slot, slot + 1);
        Step(*members[2]);

        // Sent on to new slots the members stop holding; at a turn they are only ordered there.
        for (const NpcRecord* member : members)
            EXPECT_EQ((member->flags & kFlagFormationHold) != 0, k.turns) << member->characterId;
        EXPECT_EQ(leader.facing, (Vertex3{40, 0, 0}));
        EXPECT_EQ(leader.waypoint, (Vertex3{40, 0, 0}));
        std::map<std::int32_t, Vertex3> moves;
        std::size_t index = 0;
        game_.ForEachSent([&](const CAIMessage& message) {
            if (index++ >= sentBefore && message.GetType() == MoveCmdMessage::Type)
                moves[static_cast<const MoveCmdMessage&>(message).npcId] =
                    static_cast<const MoveCmdMessage&>(message).target;
        });
        // The members re-form round the leader where it stands at a turn, round its waypoint when
        // it goes on.
        const Vertex3 anchor = k.turns ? leader.position : leader.waypoint;
        const auto next = SlotsRound(*context_, WedgeFormation, anchor, leader.facing, 2.0f);
        std::map<std::int32_t, Vertex3> expected{{2, next[0]}, {3, next[1]}, {4, next[2]}};
        if (!k.turns)
            expected[1] = {40, 0, 0};
        EXPECT_EQ(moves, expected);
        EXPECT_EQ((leader.flags & kFlagFormationHold) != 0, k.turns);
        // Holding at the turn, the leader forgets the leg until the squad has re-formed.
        EXPECT_EQ(leader.path.empty(), k.turns);
    }
}

TEST_F(FormationBehaviourTest, NoWayBetweenTwoEndsOnOneSpotBecomesASinglePointPath)
{
    // A leader wide enough for the grid node under it to hold the target too.
    NpcRecord& leader = Squaddie(1, {0, 0, 0});
    leader.radius = 8.0f;
    leader.flags |= kFlagFormationLead | kFlagFormationHold;
    leader.facing = {3, 0, 0};
    RouteTo(leader, {3, 0, 0});
    Step(leader);

    EXPECT_EQ(leader.path, (std::vector<Vertex3>{Vertex3{3, 0, 0}}));
    EXPECT_EQ(leader.flags & kFlagFormationHold, 0u);
    EXPECT_EQ(LastMovesByNpc(game_), (std::map<std::int32_t, Vertex3>{{1, Vertex3{3, 0, 0}}}));
    EXPECT_EQ(game_.PlacedCount(), game_.DeletedCount());
}

TEST_F(FormationBehaviourTest, ALeaderUnderWayStartsItsNextLegAndHandsBackPlacedNodes)
{
    NpcRecord& leader = Squaddie(1, {0, 0, 0});
    leader.flags |= kFlagFormationLead;
    leader.waypoint = {10, 0, 0};
    RouteTo(leader, {15, 22, 0});
    Step(leader);

    ASSERT_FALSE(leader.path.empty());
    EXPECT_EQ(leader.legStart, leader.position);
    EXPECT_EQ(leader.facing, leader.waypoint - leader.position);
    EXPECT_EQ(leader.moveState, 4);
    EXPECT_EQ(leader.farTarget, kUnsetPoint);
    EXPECT_EQ(LastMovesByNpc(game_), (std::map<std::int32_t, Vertex3>{{1, leader.waypoint}}));
    // The target lies between nodes: the node placed there goes back to the game.
    EXPECT_GT(game_.PlacedCount(), 0);
    EXPECT_EQ(game_.PlacedCount(), game_.DeletedCount());
    EXPECT_EQ(game_.Snapshots().live.load(), 0);
    ExpectAtRest();
}

// The demo squad in wedge behind the player on the demo hall, the game walking each ordered troop
// to its target.
class FormationOnTheDemoHall : public ::testing::Test {
protected:
    static constexpr std::int32_t Player = 1;

    void SetUp() override
    {
        nets_.LendTo(game_);
        game_.SetAutopilot(20.0f);
        game_.SetAiReceiver([this](AiMessagePtr message) { context_->receiver.Receive(std::move(message)); });
        auto goal = std::make_unique<GoalRecord>();
        goal->id = FormationGoalId;
        goal->code = static_cast<std::uint8_t>(CodeOf(NpcGoal::Formations));
        goal->firstTask = CodeOf(NpcTask::Formation);
        context_->goals.Insert(std::move(goal));
        auto wedge = std::make_unique<TaskRecord>(CodeOf(NpcTask::Formation), FormationGoalId, 4, 4);
        wedge->SetParam(0, WedgeFormation);
        context_->tasks.Insert(std::move(wedge));
        const Vertex3 places[] = {{28, 15, 0}, {21, 8, 0}, {28, 8, 0}, {35, 8, 0}};
        for (std::int32_t id = Player; id <= 4; ++id) {
            const Vertex3& at = places[id - 1];
            NpcRecord& npc = AddNpc(*context_, id, DemoNets::Hall, at);
            npc.control = id == Player ? 0 : 1;
            npc.squadId = 1;
            npc.goal = FormationGoalId;
            // As placed: standing at its waypoint, its last report here.
            npc.waypoint = at;
            npc.lastReported = at;
            context_->controller.SetGoalTask(npc, false);
            // The members kneel.
            game_.AddTroop(id, StillSquadTroop(DemoNets::Hall, at, id == Player ? 1 : 2));
        }
        // The player's position refresh, as the last placement starts it.
        context_->receiver.OnPlacedCallback(Player);
    }
    NpcRecord& Record(std::int32_t id) { return *context_->registry.Find(id); }
    // One AI step for everyone, the player first.
    void StepAll()
    {
        for (std::int32_t id = Player; id <= 4; ++id)
            context_->controller.Replan(Record(id));
    }
    bool MembersHold()
    {
        for (std::int32_t id = 2; id <= 4; ++id) {
            if ((Record(id).flags & kFlagFormationHold) == 0)
                return false;
        }
        return true;
    }
    // Steps every quarter second until the members hold; false after a minute of game time.
    bool StepUntilTheMembersHold()
    {
        for (int round = 0; round < 240 && !MembersHold(); ++round) {
            game_.AdvanceClock(250);
            StepAll();
            EXPECT_NE(Record(Player).flags & kFlagFormationHold, 0u) << "round " << round;
        }
        return MembersHold();
    }
    std::vector<Vertex3> WedgeRoundPlayer()
    {
        const NpcRecord& player = Record(Player);
        return SlotsRound(*context_, WedgeFormation, player.position, player.facing, Record(2).radius);
    }

    TempDir dir_;
    DemoNets nets_{dir_.Path().string()};
    FakeGame game_;
    std::unique_ptr<AIContext> context_ = AIContext::Create(game_.Owner(), FakeGame::Table());
};

TEST_F(FormationOnTheDemoHall, TheSquadFormsAWedgeBehindThePlayerAndFollowsWhenItMoves)
{
    StepAll();
    NpcRecord& player = Record(Player);
    // The player's record leads and holds for its squad, looking along its body's size.
    EXPECT_NE(player.flags & kFlagFormationLead, 0u);
    EXPECT_NE(player.flags & kFlagFormationHold, 0u);
    EXPECT_EQ(player.facing, (Vertex3{player.radius, player.halfHeight, 0}));
    const auto slots = WedgeRoundPlayer();
    EXPECT_EQ(StoodUpNpcs(game_), (std::vector<std::int32_t>{2, 3, 4}));
    EXPECT_EQ(LastMovesByNpc(game_), (std::map<std::int32_t, Vertex3>{{2, slots[0]}, {3, slots[1]}, {4, slots[2]}}));

    ASSERT_TRUE(StepUntilTheMembersHold());
    for (std::int32_t id = 2; id <= 4; ++id)
        EXPECT_EQ(game_.TroopState(id).position, slots[static_cast<std::size_t>(id - 2)]) << id;
    EXPECT_NE(player.flags & kFlagFormationHold, 0u);

    // The player walks 20 along y and stops; its refresh sees where it went.
    for (int step = 1; step <= 4; ++step) {
        FakeGame::Troop walking = StillSquadTroop(DemoNets::Hall, {28, 15.0f + 5.0f * static_cast<float>(step), 0});
        if (step < 4)
            walking.velocity = {0, 5, 0};
        game_.AddTroop(Player, walking);
        game_.AdvanceClock(1000);
    }
    EXPECT_EQ(player.position, (Vertex3{28, 35, 0}));
    EXPECT_EQ(player.facing, (Vertex3{0, 20, 0}));
    StepAll();
    const auto moved = WedgeRoundPlayer();
    EXPECT_EQ(LastMovesByNpc(game_), (std::map<std::int32_t, Vertex3>{{2, moved[0]}, {3, moved[1]}, {4, moved[2]}}));
    ASSERT_TRUE(StepUntilTheMembersHold());
    EXPECT_EQ(game_.PlacedCount(), game_.DeletedCount());
    EXPECT_EQ(game_.Snapshots().live.load(), 0);
}

} // namespace
