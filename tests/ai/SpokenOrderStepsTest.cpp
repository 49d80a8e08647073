// The spoken order steps over a squad in the hand-built hall: goal changes and the spoken goals
// they drop, formations joined and left, the leader's objective point and the calls aimed at the
// nearest enemy or friend in sight.
#include "ai/AIContext.h"
#include "ai/behaviour/AIController.h"
#include "ai/runtime/AiCodes.h"
#include "tests/ai/support/FakeGame.h"
#include "tests/ai/support/HandNets.h"
#include "tests/ai/support/QueuedOrders.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// Runs the controller's order steps directly on hand-made records, with no phrase parsed and no
// message loop. The fixture supplies two goals, one of the mission and one of the kind a spoken
// order makes, together with their task records; Member then puts an NPC into both the registry
// and the fake game and lets the controller give it a task of its goal. A test sends one order
// message at a time and reads the result from the NPC records, from the goal and task stores, and
// from the orders left in the queue.
constexpr std::int32_t MissionGoal = 300;
constexpr std::int32_t SpokenGoal = 301;

class SpokenOrderStepsTest : public ThreeRoomsTest {
protected:
    // The first test also calls this by hand for each of its cases, because a dropped spoken goal
    // takes its task records with it and the next case needs them back.
    void SetUp() override
    {
        AddGoal(MissionGoal, 50, NpcGoal::Defend, NpcTask::Patrol);
        // Team 0 here matches the goal that a formation order creates further down; the mission
        // goal carries 50, the team of its members.
        AddGoal(SpokenGoal, 0, NpcGoal::Escort, NpcTask::Escort);
        AddTask(MissionGoal, NpcTask::Patrol);
        AddTask(SpokenGoal, NpcTask::Escort);
        AddTask(SpokenGoal, NpcTask::Targets);
    }
    AIController& Controller() { return context_->controller; }
    void AddGoal(std::int32_t id, std::uint8_t team, NpcGoal code, NpcTask first)
    {
        auto goal = std::make_unique<GoalRecord>();
        goal->id = id;
        goal->team = team;
        goal->code = static_cast<std::uint8_t>(CodeOf(code));
        goal->firstTask = CodeOf(first);
        context_->goals.Insert(std::move(goal));
    }
    void AddTask(std::int32_t goal, NpcTask code)
    {
        context_->tasks.Insert(std::make_unique<TaskRecord>(CodeOf(code), goal, 4, 4));
    }
    // A squad member of team 50 on the goal, with its tasks; the player's record for control 0.
    NpcRecord& Member(std::int32_t id, std::int32_t goal, std::uint8_t control = 1, const Vertex3& at = {10, 0, 0})
    {
        // Tests hold on to this reference while they add further members, so they rely on a record
        // staying in place as the registry grows.
        NpcRecord& npc = AddNpc(*context_, id, 1, at);
        npc.control = control;
        npc.squadId = 1;
        npc.goal = goal;
        // A sight of 50 covers the distances used here, which go up to 30; the calls test lowers
        // it for one NPC.
        npc.observation = 50;
        game_.AddTroop(id, FakeGame::Troop(1, at, TroopObjInfo::Kind));
        // Comes after the goal is set, because the task is chosen from that goal.
        Controller().SetGoalTask(npc, false);
        return npc;
    }
    // Pairs of an NPC id and an order code: {1, 8} is the re-plan waiting for NPC 1.
    std::vector<std::pair<std::int32_t, std::int32_t>> Orders() { return TakeQueuedOrders(*context_); }
};

TEST_F(SpokenOrderStepsTest, AGoalChangeDropsASpokenGoalNoOneElseHolds)
{
    struct Case {
        std::string name;
        bool shared;
        bool goalKept;
    };
    const Case cases[] = {{"held alone: dropped", false, false}, {"held by another: kept", true, true}};
    for (const Case& k : cases) {
        SetUp();
        context_->registry.Clear();
        NpcRecord& npc = Member(1, SpokenGoal);
        // Leftovers of the old goal, set on purpose: the checks below expect the change to clear
        // both flags and the path.
        npc.flags = kFlagCovering | kFlagOverwatchBound;
        npc.SetPath({{1, 1, 0}});
        if (k.shared)
            Member(2, SpokenGoal);
        // The last argument is task 0, which names no particular task, so the NPC ends on Patrol,
        // the first task of the mission goal.
        Controller().ChangeNpcGoal(GoalTaskCmdMessage(0, 1, MissionGoal, 0));
        EXPECT_EQ(context_->goals.Find(SpokenGoal) != nullptr, k.goalKept) << k.name;
        // The goal's task records share its fate: they go when it is dropped and stay while member
        // 2 holds it.
        EXPECT_EQ(context_->tasks.Find(SpokenGoal, CodeOf(NpcTask::Escort)) != nullptr, k.goalKept) << k.name;
        EXPECT_EQ(npc.goal, MissionGoal) << k.name;
        EXPECT_EQ(npc.task, CodeOf(NpcTask::Patrol)) << k.name;
        EXPECT_EQ(npc.flags, 0u) << k.name;
        EXPECT_TRUE(npc.path.empty()) << k.name;
        // A second re-plan while the first waits is not queued.
        Controller().ChangeNpcGoal(GoalTaskCmdMessage(0, 1, MissionGoal, 0));
        EXPECT_EQ(Orders(), (std::vector<std::pair<std::int32_t, std::int32_t>>{{1, 8}})) << k.name;
    }
}

TEST_F(SpokenOrderStepsTest, GoalZeroReturnsToThePreviousGoal)
{
    NpcRecord& npc = Member(1, SpokenGoal);
    npc.priorGoal = MissionGoal;
    Controller().ChangeNpcGoal(GoalTaskCmdMessage(0, 1, 0, 0));
    EXPECT_EQ(npc.goal, MissionGoal);
    // The return uses up the way back: the previous goal moves into goal and leaves 0 behind.
    EXPECT_EQ(npc.priorGoal, 0);
    // A goal that no longer exists: nothing but the drop.
    Controller().ChangeNpcGoal(GoalTaskCmdMessage(0, 1, 999, 0));
    EXPECT_EQ(npc.goal, MissionGoal);
}

TEST_F(SpokenOrderStepsTest, FormationsAreJoinedUnderOneGoalAndLeftBackToThePreviousOne)
{
    // The lead is never sent a formation order; it enters the formation through the orders given
    // to its members.
    NpcRecord& lead = Member(1, MissionGoal, 0, {0, 0, 0});
    std::vector<NpcRecord*> members;
    for (std::int32_t id = 2; id <= 5; ++id)
        members.push_back(&Member(id, MissionGoal, 1, {static_cast<float>(id), 5, 0}));
    for (NpcRecord* member : members)
        Controller().OrderFormation(FormationCmdMessage(0, member->characterId, 5));

    // The goal's id is not known beforehand, so it is read from the first member and the others
    // are compared with it. Four orders must share one goal instead of making four.
    const GoalRecord* formation = context_->goals.Find(members[0]->goal);
    ASSERT_NE(formation, nullptr);
    EXPECT_EQ(formation->code, CodeOf(NpcGoal::Formations));
    EXPECT_EQ(formation->team, 0);
    for (const NpcRecord* member : members) {
        EXPECT_EQ(member->goal, formation->id);
        EXPECT_EQ(member->priorGoal, MissionGoal);
        EXPECT_EQ(member->task, CodeOf(NpcTask::Formation));
    }
    // The player's record leads: three slots, and a fourth member keeps the formation number.
    EXPECT_EQ(lead.goal, formation->id);
    // Parameter 0 is the formation number and parameters 1 to 3 are the members in the order they
    // joined. Members 2, 3 and 4 fill the slots, so member 5 finds none left and must not
    // overwrite the 5 in parameter 0.
    const TaskRecord* led = lead.taskList.Find(formation->id, CodeOf(NpcTask::Formation));
    ASSERT_NE(led, nullptr);
    EXPECT_EQ(led->GetParam(0), 5);
    EXPECT_EQ(led->GetParam(1), 2);
    EXPECT_EQ(led->GetParam(2), 3);
    EXPECT_EQ(led->GetParam(3), 4);

    // Leaving: the goal stays while others hold it, and goes with the last one.
    const std::int32_t formationId = formation->id;
    // Formation number 0 means leaving, and takes the member back to the goal remembered when it
    // joined.
    for (NpcRecord* member : members) {
        Controller().OrderFormation(FormationCmdMessage(0, member->characterId, 0));
        EXPECT_EQ(member->goal, MissionGoal);
        EXPECT_EQ(member->priorGoal, 0);
        EXPECT_EQ(member->task, CodeOf(NpcTask::Patrol));
    }
    // The lead still holds it.
    EXPECT_NE(context_->goals.Find(formationId), nullptr);
    // The lead is taken out by hand and member 2 put back, which makes member 2 the sole holder;
    // its leaving must then remove the goal.
    lead.goal = MissionGoal;
    members[0]->goal = formationId;
    members[0]->priorGoal = MissionGoal;
    Controller().OrderFormation(FormationCmdMessage(0, 2, 0));
    // Looked up by the id copied earlier, since the record that formation points to no longer
    // exists.
    EXPECT_EQ(context_->goals.Find(formationId), nullptr);
}

TEST_F(SpokenOrderStepsTest, OnlyTheLeaderKeepsAnObjectivePoint)
{
    NpcRecord& lead = Member(1, MissionGoal);
    // The higher leadership is what sets NPC 1 apart from NPC 2, whose value stays at its default.
    lead.leadership = 9;
    NpcRecord& other = Member(2, MissionGoal);
    Controller().SetSquadObjectivePoint(other, {12.7f, -3.2f, 1});
    EXPECT_EQ(other.taskList.Find(MissionGoal, CodeOf(NpcTask::Objectives)), nullptr);
    Controller().SetSquadObjectivePoint(lead, {12.7f, -3.2f, 1});
    const TaskRecord* objectives = lead.taskList.Find(MissionGoal, CodeOf(NpcTask::Objectives));
    ASSERT_NE(objectives, nullptr);
    // Coordinates lose their fraction toward zero: 12.7 becomes 12 and -3.2 becomes -3, not -4.
    // The three parameters after the point hold 32767.
    const std::vector<std::int32_t> expected{12, -3, 1, 32767, 32767, 32767};
    for (std::int32_t i = 0; i < 6; ++i)
        EXPECT_EQ(objectives->GetParam(i), expected[static_cast<std::size_t>(i)]) << i;
    EXPECT_EQ(Orders().size(), 0u);
}

TEST_F(SpokenOrderStepsTest, CallsGoToTheNearestInSightWithinItsSight)
{
    struct Case {
        std::string name;
        bool enemy;
        std::int32_t called;
    };
    // For the enemy call, NPC 2 at 3 is unseen and NPC 5 at 10 is out of its own sight, which
    // leaves NPC 4 at 20 ahead of NPC 3 at 30.
    const Case cases[] = {{"the nearest enemy seen", true, 4}, {"the player's character", false, 6}};
    for (const Case& k : cases) {
        context_->registry.Clear();
        context_->queue.Clear();
        Member(1, MissionGoal, 1, {0, 0, 0});
        // The nearest enemy is out of sight.
        Member(2, MissionGoal, 1, {3, 0, 0}).teamId = 100;
        for (std::int32_t seen = 3; seen <= 7; ++seen)
            game_.SetVisible(1, seen, true);
        Member(3, MissionGoal, 1, {30, 0, 0}).teamId = 100;
        Member(4, MissionGoal, 1, {20, 0, 0}).teamId = 100;
        // Beyond its own sight.
        NpcRecord& blind = Member(5, MissionGoal, 1, {10, 0, 0});
        blind.teamId = 100;
        // The limit is the sight of the one called, not of the caller: NPC 1 sees 50 far, but 10
        // is more than the 9 of NPC 5.
        blind.observation = 9;
        // Farther away than NPC 7 at 5, so code 13 must choose by control 0 and not by distance.
        Member(6, MissionGoal, 0, {15, 0, 0});
        Member(7, MissionGoal, 1, {5, 0, 0});
        Controller().RouteCallOrder(CallCmdMessage(0, 0, k.enemy ? 10 : 13, 1));
        EXPECT_EQ(Orders(), (std::vector<std::pair<std::int32_t, std::int32_t>>{{k.called, k.enemy ? 10 : 13}}))
            << k.name;
    }
}

} // namespace
