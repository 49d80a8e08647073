// The formation steps over a registry: who leads a squad, where each member's slot lies round the
// leader, sending the members to their slots and telling whether all of them stand in place.
#include "ai/AIContext.h"
#include "ai/behaviour/AIController.h"
#include "ai/runtime/AiCodes.h"
#include "tests/ai/support/FakeGame.h"
#include "tests/ai/support/HandNets.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr std::int32_t SlotsGoal = 300;
constexpr std::int32_t Wedge = 5;

class FormationStepsTest : public ThreeRoomsTest {
protected:
    AIController& Controller() { return context_->controller; }

    // An AI-driven member of squad 1 on the formation task, known to the game where it stands.
    NpcRecord& Member(std::int32_t id, const Vertex3& at, std::uint8_t control = 1)
    {
        NpcRecord& npc = AddNpc(*context_, id, 1, at);
        npc.control = control;
        npc.squadId = 1;
        npc.goal = SlotsGoal;
        npc.task = CodeOf(NpcTask::Formation);
        game_.AddTroop(id, StandingTroop(at));
        return npc;
    }
    // A troop standing still, upright, in room 1.
    static FakeGame::Troop StandingTroop(const Vertex3& at)
    {
        FakeGame::Troop troop(1, at, TroopObjInfo::Kind);
        troop.character.stance = 1;
        troop.character.moveCode = CharacterInfo::Still;
        return troop;
    }
    // The record's own formation task: the formation number and the slot holders.
    TaskRecord& FormationTaskOf(NpcRecord& npc, std::int32_t formation, std::vector<std::int32_t> slots = {0, 0, 0})
    {
        auto task = std::make_unique<TaskRecord>(CodeOf(NpcTask::Formation), npc.goal, 4, 4);
        task->SetParam(0, formation);
        for (std::size_t i = 0; i < slots.size(); ++i)
            task->SetParam(static_cast<std::int32_t>(i) + 1, slots[i]);
        TaskRecord& kept = *task;
        EXPECT_EQ(npc.taskList.Insert(std::move(task)), nullptr);
        return kept;
    }
    // Where the slot of the formation lies round the anchor for a member of that half-width.
    Vertex3 ExpectedSlot(std::int32_t formation, std::int32_t slot, const Vertex3& anchor, const Vertex3& facing,
                         float width)
    {
        const FormationSlot* place = context_->formations.Find(formation, slot);
        EXPECT_NE(place, nullptr);
        if (!place)
            return {};
        const Vertex3 turned =
            RotateOffsetToFacing(facing, {static_cast<float>(place->dx), static_cast<float>(place->dy), 0.0f});
        const float spacing = 5.0f * static_cast<float>(static_cast<int>(width));
        return {anchor.x + spacing * turned.x, anchor.y + spacing * turned.y, anchor.z + turned.z};
    }
    struct SentMove {
        std::int32_t npc;
        Vertex3 target;
        std::int32_t gait;
    };
    std::vector<SentMove> SentMoves() const
    {
        std::vector<SentMove> moves;
        game_.ForEachSent([&](const CAIMessage& message) {
            if (message.GetType() == MoveCmdMessage::Type) {
                const auto& move = static_cast<const MoveCmdMessage&>(message);
                moves.push_back({move.npcId, move.target, move.gait});
            }
        });
        return moves;
    }
    // The one move sent so far is the NPC's to the target at a run.
    ::testing::AssertionResult OnlyMoveIs(std::int32_t npc, const Vertex3& target) const
    {
        const auto moves = SentMoves();
        if (moves.size() != 1)
            return ::testing::AssertionFailure() << moves.size() << " moves sent";
        if (moves[0].npc != npc || !(moves[0].target == target) || moves[0].gait != 4)
            return ::testing::AssertionFailure()
                << "move of " << moves[0].npc << " to " << moves[0].target << " gait " << moves[0].gait;
        return ::testing::AssertionSuccess();
    }
    std::vector<std::int32_t> StancedNpcs() const
    {
        std::vector<std::int32_t> npcs;
        game_.ForEachSent([&](const CAIMessage& message) {
            if (message.GetType() == StanceCmdMessage::Type)
                npcs.push_back(static_cast<const StanceCmdMessage&>(message).npcId);
        });
        return npcs;
    }
    bool ArrivalQueued(std::int32_t id)
    {
        const ArrivedMessage probe(0, id, {});
        return context_->queue.HasEquivalent(probe);
    }
};

TEST_F(FormationStepsTest, SlotPointsOfAHoldingLeaderTurnTheTableToItsFacingAndSpaceByMemberWidth)
{
    NpcRecord& leader = Member(1, {100, 100, 0});
    leader.flags |= kFlagFormationHold;
    leader.facing = {1, 0, 0};
    leader.waypoint = {300, 300, 0};
    TaskRecord& task = FormationTaskOf(leader, Wedge);
    std::vector<NpcRecord*> members;
    for (std::int32_t id = 2; id <= 5; ++id) {
        members.push_back(&Member(id, {0, 0, 0}));
        members.back()->radius = 2.5f;
    }

    for (std::int32_t slot = 1; slot <= 3; ++slot) {
        SCOPED_TRACE(slot);
        NpcRecord& member = *members[static_cast<std::size_t>(slot - 1)];
        Vertex3 out = kUnsetPoint;
        EXPECT_FALSE(Controller().FormationSlotPoint(member, leader.characterId, out));
        EXPECT_EQ(out, ExpectedSlot(Wedge, slot, leader.position, leader.facing, 2.5f));
        // The slot is claimed for the member.
        EXPECT_EQ(task.GetParam(slot), member.characterId);
    }
    // Spacing 5 x 2: the third wedge slot (-2, 0) lies 20 to the leader's left.
    Vertex3 third = kUnsetPoint;
    Controller().FormationSlotPoint(*members[2], leader.characterId, third);
    EXPECT_EQ(third, (Vertex3{100, 80, 0}));

    // A fourth member finds no slot: false, out untouched.
    Vertex3 none = {1, 2, 3};
    EXPECT_FALSE(Controller().FormationSlotPoint(*members[3], leader.characterId, none));
    EXPECT_EQ(none, (Vertex3{1, 2, 3}));

    // A member standing at its slot is there: true, out untouched.
    members[0]->position = ExpectedSlot(Wedge, 1, leader.position, leader.facing, 2.5f);
    Vertex3 at = {1, 2, 3};
    EXPECT_TRUE(Controller().FormationSlotPoint(*members[0], leader.characterId, at));
    EXPECT_EQ(at, (Vertex3{1, 2, 3}));

    // A leader under way anchors the slots at its waypoint.
    leader.flags &= ~kFlagFormationHold;
    Vertex3 ahead = kUnsetPoint;
    EXPECT_FALSE(Controller().FormationSlotPoint(*members[1], leader.characterId, ahead));
    EXPECT_EQ(ahead, ExpectedSlot(Wedge, 2, leader.waypoint, leader.facing, 2.5f));
}

TEST_F(FormationStepsTest, NoSlotAppliesWithoutALeaderOrItsFormationTask)
{
    struct Case {
        std::string name;
        std::int32_t taskCode;
        std::int32_t formation;
        bool leaderDisabled;
    };
    const Case cases[] = {
        {"a disabled leader", CodeOf(NpcTask::Formation), Wedge, true},
        {"a task other than formation", CodeOf(NpcTask::Patrol), Wedge, false},
        {"a formation the table lacks", CodeOf(NpcTask::Formation), 7, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        context_->registry.Clear();
        NpcRecord& leader = Member(1, {100, 100, 0});
        leader.facing = {1, 0, 0};
        leader.task = k.taskCode;
        auto task = std::make_unique<TaskRecord>(k.taskCode, SlotsGoal, 4, 4);
        task->SetParam(0, k.formation);
        leader.taskList.Insert(std::move(task));
        if (k.leaderDisabled)
            leader.flags |= kFlagDisabled;
        NpcRecord& member = Member(2, {0, 0, 0});
        Vertex3 out = {1, 2, 3};
        EXPECT_FALSE(Controller().FormationSlotPoint(member, 1, out));
        EXPECT_EQ(out, (Vertex3{1, 2, 3}));
    }
}

TEST_F(FormationStepsTest, TheLeaderIsAMarkedMemberThePlayerOrTheHighestLeadership)
{
    struct Case {
        std::string name;
        // Leadership of records 1-3 (the NPC asking is record 2).
        std::uint8_t leadership[3];
        // Record 3 carries the leader mark; record 1 is the player's (in another goal).
        bool marked;
        bool player;
        std::int32_t leader;
    };
    const Case cases[] = {
        {"equal ranks keep the NPC", {5, 5, 5}, false, false, 2},
        {"a strictly higher rank leads", {9, 5, 7}, false, false, 1},
        {"a lower rank never does", {1, 5, 2}, false, false, 2},
        {"a marked member leads", {9, 5, 7}, true, false, 3},
        {"the player's record leads its squad", {1, 5, 7}, false, true, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        context_->registry.Clear();
        std::vector<NpcRecord*> records;
        for (std::int32_t id = 1; id <= 3; ++id) {
            records.push_back(&Member(id, {10.0f * static_cast<float>(id), 0, 0}));
            records.back()->leadership = k.leadership[id - 1];
            // Never moved: no heading, or none set yet.
            if (id % 2 == 0)
                records.back()->facing = {};
        }
        if (k.marked)
            records[2]->flags |= kFlagFormationLead;
        if (k.player) {
            records[0]->control = 0;
            records[0]->goal = SlotsGoal + 1;
        }
        EXPECT_EQ(Controller().FindSquadLeader(*records[1]), k.leader);
        const NpcRecord& chosen = *records[static_cast<std::size_t>(k.leader - 1)];
        EXPECT_NE(chosen.flags & kFlagFormationLead, 0u);
        // Elected by rank, the leader holds at once; a marked one or the player is left as it is.
        const bool elected = !k.marked && !k.player;
        EXPECT_EQ((chosen.flags & kFlagFormationHold) != 0, elected);
        // Made leader without a heading, it looks along its body's size.
        if (!k.marked) {
            EXPECT_EQ(chosen.facing, (Vertex3{chosen.radius, chosen.halfHeight, 0}));
        }
    }

    // A marked record of another goal is not the group's leader; a disabled NPC finds none.
    context_->registry.Clear();
    NpcRecord& other = Member(1, {0, 0, 0});
    other.goal = SlotsGoal + 1;
    other.flags |= kFlagFormationLead;
    NpcRecord& npc = Member(2, {0, 0, 0});
    EXPECT_EQ(Controller().FindSquadLeader(npc), 2);
    npc.flags |= kFlagDisabled;
    EXPECT_EQ(Controller().FindSquadLeader(npc), 0);
}

TEST_F(FormationStepsTest, OrderingTheMembersSendsEachToItsSlotAndStopsAtOneWithoutASlot)
{
    NpcRecord& leader = Member(1, {100, 100, 0});
    leader.facing = {0, 1, 0};
    // Slots 1-3 are held by 2, 4 and 5; member 3 finds none, so 4 and 5 are not reached.
    FormationTaskOf(leader, Wedge, {2, 4, 5});
    NpcRecord& kneeling = Member(2, {0, 0, 0});
    kneeling.stance = 2;
    NpcRecord& extra = Member(3, {0, 0, 0});
    NpcRecord& late = Member(4, {0, 0, 0});
    Controller().OrderFormationMembers(leader);

    const Vertex3 slot = ExpectedSlot(Wedge, 1, leader.position, leader.facing, kneeling.radius);
    EXPECT_TRUE(OnlyMoveIs(2, slot));
    EXPECT_EQ(StancedNpcs(), std::vector<std::int32_t>{2});
    EXPECT_EQ(kneeling.waypoint, slot);
    EXPECT_EQ(kneeling.legStart, kneeling.position);
    EXPECT_EQ(extra.moveState, 7);
    EXPECT_EQ(late.moveState, 7);

    // Standing at its slot already, a member is only refreshed.
    game_.AddTroop(2, StandingTroop(slot));
    kneeling.position = slot;
    context_->registry.Erase(3);
    Controller().OrderFormationMembers(leader);
    EXPECT_TRUE(ArrivalQueued(2));
    EXPECT_EQ(SentMoves().size(), 2u);
    EXPECT_EQ(SentMoves().back().npc, 4);
}

TEST_F(FormationStepsTest, MovingToSlotsSkipsMembersInPlaceOrAlreadyHeadingThere)
{
    NpcRecord& leader = Member(1, {100, 100, 0});
    leader.flags |= kFlagFormationHold;
    leader.facing = {1, 0, 0};
    FormationTaskOf(leader, Wedge);
    NpcRecord& off = Member(2, {0, 0, 0});
    off.flags |= kFlagFormationHold;
    NpcRecord& heading = Member(3, {0, 0, 0});
    heading.waypoint = ExpectedSlot(Wedge, 2, leader.position, leader.facing, heading.radius);
    NpcRecord& placed = Member(4, ExpectedSlot(Wedge, 3, leader.position, leader.facing, 2.0f));
    // With the three slots taken, a fourth member has nowhere to go: it is not sent.
    NpcRecord& spare = Member(5, {0, 0, 0});
    spare.waypoint = spare.position;
    Controller().MoveToFormationSlot(leader);

    const Vertex3 slot = ExpectedSlot(Wedge, 1, leader.position, leader.facing, off.radius);
    EXPECT_TRUE(OnlyMoveIs(2, slot));
    EXPECT_EQ(off.flags & kFlagFormationHold, 0u);
    EXPECT_EQ(off.path, std::vector<Vertex3>{slot});
    EXPECT_EQ(off.facing, slot - off.position);
    EXPECT_EQ(off.moveState, 4);
    EXPECT_EQ(placed.moveState, 7);
    EXPECT_TRUE(heading.path.empty());
    EXPECT_TRUE(spare.path.empty());
}

TEST_F(FormationStepsTest, MembersAreInFormationWhenTheGameHasEachAtItsSlotHolding)
{
    NpcRecord& leader = Member(1, {100, 100, 0});
    leader.flags |= kFlagFormationHold;
    leader.facing = {1, 0, 0};
    FormationTaskOf(leader, Wedge);
    std::vector<NpcRecord*> members;
    for (std::int32_t id = 2; id <= 4; ++id) {
        members.push_back(&Member(id, {0, 0, 0}));
        members.back()->flags |= kFlagFormationHold;
    }
    EXPECT_FALSE(Controller().AreMembersInFormation(leader));

    // The game has every member at its slot: the records follow.
    for (std::int32_t slot = 1; slot <= 3; ++slot) {
        const Vertex3 at = ExpectedSlot(Wedge, slot, leader.position, leader.facing, 2.0f);
        game_.AddTroop(slot + 1, StandingTroop(at));
    }
    EXPECT_TRUE(Controller().AreMembersInFormation(leader));
    EXPECT_EQ(members[2]->position, ExpectedSlot(Wedge, 3, leader.position, leader.facing, 2.0f));

    // One without the hold mark is not in formation yet.
    members[1]->flags &= ~kFlagFormationHold;
    EXPECT_FALSE(Controller().AreMembersInFormation(leader));
}

} // namespace
