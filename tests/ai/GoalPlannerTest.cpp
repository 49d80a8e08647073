#include "ai/behaviour/GoalPlanner.h"
#include "ai/AIContext.h"
#include "ai/runtime/AiRandom.h"
#include "tests/ai/support/FakeGame.h"
#include "tests/ai/support/MissionObjectives.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <set>
#include <vector>

namespace {

// A context stepped by the test: goals, objectives and NPCs set up by hand.
class Planner : public ::testing::Test {
protected:
    GoalPlanner& Plan() { return context_->planner; }
    GoalTable& Goals() { return context_->goals; }

    NpcRecord& Npc(std::int32_t id, std::uint8_t team, std::uint8_t squad, std::int32_t goal = 0,
                   std::uint8_t classId = 1)
    {
        auto record = std::make_unique<NpcRecord>();
        record->characterId = id;
        record->teamId = team;
        record->squadId = squad;
        record->goal = goal;
        record->classId = classId;
        record->control = 1;
        record->health = 99;
        NpcRecord& added = *record;
        EXPECT_EQ(context_->registry.Insert(std::move(record)), nullptr);
        return added;
    }
    MissionObjective& Objective(std::uint8_t objectiveId, std::int32_t code, std::int32_t goalId,
                                std::int32_t linkedTo = 0)
    {
        return AppendObjective(*context_, objectiveId, 4, code, goalId, linkedTo);
    }
    // A goal of team 50 with that id, code, rank, link and first task.
    GoalRecord& Goal(std::int32_t id, std::int32_t rank = 0, std::int32_t linked = 0, std::int32_t code = 201)
    {
        Goals().CreateGoal(50, static_cast<std::uint8_t>(code), id, rank);
        GoalRecord& goal = *Goals().Find(id);
        goal.linkedGoal = linked;
        return goal;
    }
    std::vector<std::int32_t> GoalsOf(std::initializer_list<std::int32_t> ids)
    {
        std::vector<std::int32_t> goals;
        for (const std::int32_t id : ids)
            goals.push_back(context_->registry.Find(id)->goal);
        return goals;
    }

    FakeGame game_;
    std::unique_ptr<AIContext> context_ = AIContext::Create(game_.Owner(), FakeGame::Table());
};

TEST_F(Planner, RankTeamGoalsCountsDownBelowTheLowestRank)
{
    struct Case {
        const char* what;
        // id, team, code, rank, link
        std::vector<std::array<std::int32_t, 5>> goals;
        std::vector<std::pair<std::int32_t, std::int32_t>> ranks;
    };
    const Case cases[] = {
        {"all unranked",
         {{3, 50, 201, 0, 0}, {1, 50, 202, 0, 0}, {2, 50, 203, 0, 0}},
         {{1, 9900}, {2, 9800}, {3, 9700}}},
        {"below the lowest rank",
         {{1, 50, 201, 700, 0}, {2, 50, 202, 0, 0}, {4, 50, 202, 500, 0}, {5, 50, 201, 0, 0}},
         {{1, 700}, {2, 400}, {4, 500}, {5, 300}}},
        {"linked, start areas and the other side stay",
         {{1, 50, 201, 0, 9}, {2, 50, 5, 0, 0}, {3, 100, 201, 0, 0}, {4, 50, 5, 200, 0}, {5, 50, 201, 0, 0}},
         {{1, 0}, {2, 0}, {3, 0}, {4, 200}, {5, 9900}}},
        {"ids from 32767 on are never ranked",
         {{32766, 50, 201, 0, 0}, {32767, 50, 201, 0, 0}},
         {{32766, 9900}, {32767, 0}}},
    };
    for (const Case& c : cases) {
        Goals().Clear();
        for (const auto& [id, team, code, rank, link] : c.goals) {
            Goals().CreateGoal(static_cast<std::uint8_t>(team), static_cast<std::uint8_t>(code), id, rank);
            Goals().Find(id)->linkedGoal = link;
        }
        Plan().RankTeamGoals(50);
        for (const auto& [id, rank] : c.ranks)
            EXPECT_EQ(Goals().Find(id)->rank, rank) << c.what << ", goal " << id;
    }
}

TEST_F(Planner, EachPassGivesAnUnlinkedGoalToOneSquad)
{
    Npc(1, 50, 2);
    Npc(2, 50, 1);
    Npc(3, 50, 2);
    Npc(4, 50, 1);
    Npc(5, 100, 3);
    // A sentry first in the registry takes no part.
    Npc(0, 50, 4, 0, 9);
    Goal(10);
    Goal(11, 0, 0, 202);
    Objective(1, 201, 10);
    Objective(2, 202, 11);
    // Skipped: linked, a start area, enter-area goals, no goal id.
    Objective(3, 201, 12, 1);
    Objective(4, 5, 13);
    Objective(5, 212, 14);
    Objective(6, 201, 0);

    Plan().AssignTeamGoals();
    // The first objective took squad 2 (first in id order), the second squad 1.
    EXPECT_EQ(GoalsOf({0, 1, 2, 3, 4, 5}), (std::vector<std::int32_t>{0, 10, 11, 10, 11, 0}));
    EXPECT_EQ(context_->registry.Find(1)->task, Goals().Find(10)->firstTask);
    EXPECT_EQ(context_->registry.Find(2)->task, 38);
}

TEST_F(Planner, AssignmentEndsWhenOnlySentriesOrGoalIdZeroRemain)
{
    // A goalless sentry of one squad ahead of another squad without a goal, and an objective whose
    // goal id is 0: both once made the passes run for ever.
    Npc(1, 50, 1, 0, 19);
    Npc(2, 50, 2, 0, 9);
    Npc(3, 50, 3);
    Objective(1, 201, 0);
    Goal(10);
    Objective(2, 201, 10);
    Plan().AssignTeamGoals();
    EXPECT_EQ(GoalsOf({1, 2, 3}), (std::vector<std::int32_t>{0, 0, 10}));
}

TEST_F(Planner, LinkedGoalsStartAtTheHeadOfTheirChain)
{
    // Objective 1 (goal 10) leads to objective 2 (goal 11), which leads to objective 3 (goal 12).
    Goal(10);
    Goal(11);
    Goal(12, 0, 0, 202);
    Objective(1, 201, 10, 2);
    Objective(2, 201, 11, 3);
    Objective(3, 202, 12);
    // A link past the byte-sized objective ids names none (not objective 1 by its low byte).
    Goal(13);
    Objective(4, 201, 13, 257);
    Npc(1, 50, 1, 12);
    Npc(2, 50, 1, 0);
    Plan().AssignLinkedGoals();
    EXPECT_EQ(Goals().Find(10)->linkedGoal, 11);
    EXPECT_EQ(Goals().Find(11)->linkedGoal, 12);
    EXPECT_EQ(Goals().Find(12)->linkedGoal, 0);
    EXPECT_EQ(Goals().Find(13)->linkedGoal, 0);
    EXPECT_EQ(GoalsOf({1, 2}), (std::vector<std::int32_t>{10, 0}));
    EXPECT_EQ(context_->registry.Find(1)->task, 19);
}

TEST_F(Planner, ChainStartDrawsAmongSeveralPredecessors)
{
    // 20 and 30 both lead to 40; 10 leads to 20; a start area leading to 40 does not count.
    Goal(10, 0, 20);
    Goal(20, 0, 40);
    Goal(30, 0, 40);
    Goal(40);
    Goal(50, 0, 40, 5);
    for (const std::uint16_t seed : {1, 2, 3, 500, 40000}) {
        std::uint16_t expected = seed;
        const std::int32_t pick = RandomUpTo(1, expected);
        context_->RandomState() = seed;
        EXPECT_EQ(Plan().ChainStart(40), pick == 0 ? 10 : 30) << seed;
        EXPECT_EQ(context_->RandomState(), expected) << "one draw only, seed " << seed;
    }
    // One predecessor: no draw.
    context_->RandomState() = 7;
    EXPECT_EQ(Plan().ChainStart(20), 10);
    EXPECT_EQ(Plan().ChainStart(10), 10);
    EXPECT_EQ(context_->RandomState(), 7);
    EXPECT_EQ(Plan().ChainStart(99999), 0);
}

TEST_F(Planner, ChainsThatLoopEnd)
{
    // A -> B -> A: back at the start.
    Goal(1, 100, 2);
    Goal(2, 300, 1);
    EXPECT_EQ(Plan().ChainStart(1), 1);
    EXPECT_EQ(Plan().ChainMaxRank(1), 300);
    // A -> B -> C -> B: the start never comes back; the steps are counted.
    Goal(11, 100, 12);
    Goal(12, 200, 13);
    Goal(13, 700, 12);
    EXPECT_EQ(Plan().ChainMaxRank(11), 700);
    EXPECT_EQ(Plan().ChainMaxRank(13), 700);
    EXPECT_EQ(Plan().ChainMaxRank(404), 0);
    EXPECT_EQ(Plan().ChainStart(2), 2);
}

TEST_F(Planner, ReinforceGoalTakesTheSquadOfTheFirstGoalRankedNoHigher)
{
    GoalRecord& lost = Goal(10, 500);
    lost.firstTask = 19;
    Goal(11, 600);
    // Unranked, but its chain reaches rank 400.
    Goal(12, 0, 14);
    Goal(13, 300);
    Goal(14, 400);
    NpcRecord& dead = Npc(1, 50, 1, 10);
    dead.flags = kFlagDisabled;
    Npc(2, 50, 6, 11);
    Npc(3, 50, 2, 12);
    NpcRecord& second = Npc(4, 50, 2, 13);
    second.SetPath({{1, 2, 3}});
    Npc(5, 50, 3, 13);
    // A sentry and an excluded member of the donor squad stay.
    Npc(6, 50, 2, 12, 9);
    Npc(7, 50, 2, 12).flags = kFlagNotInGame;

    Plan().ReinforceGoal(dead);
    EXPECT_EQ(GoalsOf({2, 3, 4, 5, 6, 7}), (std::vector<std::int32_t>{11, 10, 10, 13, 12, 12}));
    EXPECT_EQ(context_->registry.Find(4)->task, 19);
    EXPECT_TRUE(context_->registry.Find(4)->path.empty());

    // One re-plan order (141, sub-code 8) per moved NPC; a goal with members again is left alone.
    Plan().ReinforceGoal(dead);
    std::vector<std::int32_t> ordered;
    while (AiMessagePtr message = context_->queue.Pop()) {
        ASSERT_EQ(message->GetType(), CallCmdMessage::Type);
        const auto& order = static_cast<const CallCmdMessage&>(*message);
        EXPECT_EQ(order.subCode, 8);
        EXPECT_EQ(order.callerId, order.npcId);
        ordered.push_back(order.npcId);
    }
    EXPECT_EQ(ordered, (std::vector<std::int32_t>{3, 4}));
}

TEST_F(Planner, ReinforceGoalLeavesAGoalThatIsStillPursued)
{
    struct Case {
        const char* what;
        std::uint32_t keeperFlags;
        std::int32_t keeperGoal;
        std::int32_t lostCode;
        bool moved;
    };
    const Case cases[] = {
        {"a member left on it", 0, 10, 201, false},
        {"a member on the way to it", 0, 9, 201, false},
        {"the member left is panicking", kFlagPanic, 10, 201, true},
        {"self-preservation is never reinforced", kFlagDisabled, 10, 211, false},
    };
    for (const Case& c : cases) {
        context_->Reset();
        Goal(9, 0, 10);
        Goal(10, 500, 0, c.lostCode);
        Goal(11, 200);
        NpcRecord& keeper = Npc(1, 50, 1, c.keeperGoal);
        keeper.flags = c.keeperFlags;
        Npc(2, 50, 2, 11);
        NpcRecord dead;
        dead.goal = 10;
        Plan().ReinforceGoal(dead);
        EXPECT_EQ(context_->registry.Find(2)->goal, c.moved ? 10 : 11) << c.what;
    }
}

TEST_F(Planner, OrderGoalsAreTeamZeroAndStartAsSpokenOrdersDo)
{
    struct Case {
        const char* what;
        bool target;
        std::int32_t code;
        std::int32_t firstTask;
    };
    const Case cases[] = {
        {"attack", false, 202, 15},
        {"attack rooms", false, 214, 15},
        {"defend", false, 201, 19},
        {"escape", false, 210, 23},
        {"enter area", false, 212, 15},
        {"seek", true, 203, 15},
        {"escort", true, 205, 24},
        {"capture", true, 207, 29},
        {"destroy", true, 209, 15},
        {"area code as target", true, 202, 0},
        {"target code as area", false, 205, 0},
        {"delay", false, 206, 0},
    };
    for (const Case& c : cases) {
        context_->Reset();
        MissionObjective objective;
        objective.team = 100;
        objective.code = c.code;
        objective.rank = 77;
        objective.parameters[0] = 5;
        const std::int32_t id =
            c.target ? Plan().CreateTargetGoal(c.code, objective) : Plan().CreateAreaGoal(c.code, objective);
        if (c.firstTask == 0) {
            EXPECT_EQ(id, 0) << c.what;
            EXPECT_EQ(Goals().Size(), 0u) << c.what;
            continue;
        }
        ASSERT_EQ(id, 1) << c.what;
        const GoalRecord& goal = *Goals().Find(id);
        EXPECT_EQ(goal.team, 0) << c.what;
        EXPECT_EQ(goal.code, c.code) << c.what;
        EXPECT_EQ(goal.rank, 77) << c.what;
        EXPECT_EQ(goal.firstTask, c.firstTask) << c.what;
        EXPECT_NE(context_->tasks.Find(id, c.target ? 22 : 21), nullptr) << c.what;
    }
    // The same ATTACK from the mission file starts with BOUNDING.
    EXPECT_EQ(GoalTable::FirstTaskFor(202), 38);
}

TEST_F(Planner, CreateEscortGoalMakesAnEscortOfTheObjectivesSide)
{
    MissionObjective objective;
    objective.team = 50;
    objective.kind = 2;
    objective.code = 205;
    objective.rank = 10000;
    objective.parameters[0] = -2147483647;
    const std::int32_t id = Plan().CreateEscortGoal(objective);
    EXPECT_EQ(id, 100);
    const GoalRecord& goal = *Goals().Find(id);
    EXPECT_EQ(goal.team, 50);
    EXPECT_EQ(goal.code, 205);
    EXPECT_EQ(goal.rank, 10000);
    EXPECT_EQ(goal.firstTask, 24);
    const TaskRecord* targets = context_->tasks.Find(id, 22);
    ASSERT_NE(targets, nullptr);
    EXPECT_EQ(targets->GetParam(0), -2147483647);
    EXPECT_EQ(targets->usedCount, 1);
    EXPECT_EQ(targets->Capacity(), 19);
    for (const std::int32_t task : {24, 6, 3, 12, 31, 30})
        EXPECT_NE(context_->tasks.Find(id, task), nullptr) << task;
    EXPECT_EQ(context_->tasks.Find(id, 26), nullptr);

    // With no id left there is no goal.
    Goals().AddGoal(50, 2147483647, 201, 0);
    EXPECT_EQ(Plan().CreateEscortGoal(objective), 0);
}

TEST_F(Planner, GoalsAreFoundByCodeAndByTheirTaskParameters)
{
    MissionObjective objective;
    objective.code = 203;
    objective.parameters = {4, 5, 6};
    const std::int32_t first = Plan().CreateTargetGoal(203, objective);
    objective.parameters = {7, 8};
    const std::int32_t second = Plan().CreateTargetGoal(203, objective);
    EXPECT_EQ(Plan().FindGoalByCode(203), first);
    EXPECT_EQ(Plan().FindGoalByCode(207), 0);

    EXPECT_EQ(Plan().FindGoalWithTask(203, 22, objective), context_->tasks.Find(second, 22));
    objective.parameters = {4, 5, 6};
    EXPECT_EQ(Plan().FindGoalWithTask(203, 22, objective), context_->tasks.Find(first, 22));
    EXPECT_EQ(Plan().FindGoalWithTask(207, 22, objective), nullptr);
    EXPECT_EQ(Plan().FindGoalWithTask(203, 19, objective), nullptr);
    objective.parameters[14] = 1;
    EXPECT_EQ(Plan().FindGoalWithTask(203, 22, objective), nullptr);
    // Parameters 0-18 meet words 2-20: the last is the goal id word.
    objective.parameters[14] = 0;
    objective.goalId = 55;
    EXPECT_EQ(Plan().FindGoalWithTask(203, 22, objective), nullptr);
}

TEST_F(Planner, ObjectiveGoalsAndTheirTasks)
{
    MissionObjective& goal = Objective(1, 202, 30, 2);
    Plan().AddObjectiveGoal(goal);
    const GoalRecord* made = Goals().Find(30);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->linkedGoal, 2);
    EXPECT_EQ(made->firstTask, 0);

    for (const std::int32_t code : {7, 26}) {
        MissionObjective& task = Objective(static_cast<std::uint8_t>(code), code, 30);
        task.kind = 8;
    }
    MissionObjective& elsewhere = Objective(9, 3, 31);
    elsewhere.kind = 8;
    Plan().AddLinkedTasks(30);
    EXPECT_NE(context_->tasks.Find(30, 7), nullptr);
    EXPECT_NE(context_->tasks.Find(30, 26), nullptr);
    EXPECT_EQ(context_->tasks.Find(31, 3), nullptr);
    EXPECT_EQ(context_->tasks.Find(30, 7)->mode, 7);
}

TEST_F(Planner, PrepareGoalsWithoutARoomOrStartAreaPlacesNobody)
{
    Goal(10);
    Objective(1, 201, 10);
    NpcRecord& npc = Npc(1, 50, 1, 10);
    npc.position = {0, 0, 0};
    Plan().PrepareGoals();
    EXPECT_EQ(npc.position.x, 0.0f);
    EXPECT_EQ(npc.room, 0);
}

} // namespace
