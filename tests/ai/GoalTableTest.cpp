/*
 * Checks how goals get their ids and first tasks, first on a bare goal table and then through the
 * planner of a full context. A new context already holds a dummy goal 99, which is why the
 * planner's first goal comes out as 100. The objective tests append objectives, run the planner,
 * and then read the goal ids written back into those same objectives and the tasks made for their
 * goals. A route names its goal by objective id, so it depends on that goal's objective being
 * present.
 */
#include "ai/runtime/GoalTable.h"
#include "ai/AIContext.h"
#include "tests/ai/support/FakeGame.h"
#include "tests/ai/support/MissionObjectives.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace {

// One past this id does not fit in 32 signed bits, so NextFreeId answers 0, which stands for no
// id.
constexpr std::int32_t LargestId = std::numeric_limits<std::int32_t>::max();

TEST(GoalTable, NextFreeIdFollowsTheHighestId)
{
    struct Case {
        const char* what;
        std::vector<std::int32_t> ids;
        std::int32_t next;
    };
    const Case cases[] = {
        {"empty", {}, 1},
        {"the dummy goal only", {99}, 100},
        {"ids below 1 count as 0", {-7, 0}, 1},
        {"highest of several", {3, 250, 12}, 251},
        {"around 32767", {32767}, 32768},
        {"no id left above the largest", {5, LargestId}, 0},
    };
    // Gaps are not filled: ids 3, 250 and 12 give 251. Nothing below 0 counts, so -7 and 0 still
    // give 1.
    for (const Case& c : cases) {
        GoalTable goals;
        for (const std::int32_t id : c.ids)
            goals.AddGoal(50, id, 201, 0);
        EXPECT_EQ(goals.NextFreeId(), c.next) << c.what;
    }
}

TEST(GoalTable, CreateGoalTakesTheCodesFirstTask)
{
    const struct {
        std::int32_t code;
        std::int32_t firstTask;
    } cases[] = {
        {200, 25}, {201, 19}, {215, 19}, {202, 38}, {209, 38}, {212, 38}, {214, 38},
        {216, 38}, {203, 16}, {208, 16}, {204, 9},  {205, 24}, {206, 10}, {207, 29},
        {210, 23}, {211, 17}, {218, 39}, {5, 0},    {199, 0},  {213, 0},  {217, 0},
    };
    for (const auto& c : cases) {
        GoalTable goals;
        // An id of 0 asks for the next free one, which in a new table is 1. The last argument is
        // the rank.
        EXPECT_EQ(goals.CreateGoal(100, static_cast<std::uint8_t>(c.code), 0, 300), 1) << c.code;
        const GoalRecord* goal = goals.Find(1);
        ASSERT_NE(goal, nullptr);
        EXPECT_EQ(goal->firstTask, c.firstTask) << c.code;
        EXPECT_EQ(goal->team, 100);
        EXPECT_EQ(goal->code, c.code);
        EXPECT_EQ(goal->rank, 300);
        EXPECT_EQ(goal->linkedGoal, 0);
        EXPECT_EQ(goal->firstByte, 0);
        EXPECT_TRUE(goal->subGoals.empty());
    }
}

TEST(GoalTable, ATakenIdKeepsItsGoal)
{
    GoalTable goals;
    EXPECT_EQ(goals.CreateGoal(50, 201, 4, 10), 4);
    // The call returns 4 although it makes nothing, so the return value alone does not tell a new
    // goal from one already there.
    EXPECT_EQ(goals.CreateGoal(100, 202, 4, 20), 4);
    EXPECT_EQ(goals.Find(4)->code, 201);
    auto again = std::make_unique<GoalRecord>();
    again->id = 4;
    // Insert hands the rejected record back to the caller. Inserting a null record returns
    // nullptr, the same result as success.
    EXPECT_NE(goals.Insert(std::move(again)), nullptr);
    EXPECT_EQ(goals.Insert(nullptr), nullptr);

    // With the largest id taken no id is free: nothing is made.
    goals.AddGoal(50, LargestId, 201, 0);
    EXPECT_EQ(goals.CreateGoal(50, 201, 0, 0), 0);
    EXPECT_EQ(goals.Size(), 2u);

    // AddGoal takes a linked goal and no rank, and it leaves the first task 0, where CreateGoal
    // would give code 203 the task 16.
    goals.AddGoal(50, 9, 203, 4);
    EXPECT_EQ(goals.Find(9)->linkedGoal, 4);
    EXPECT_EQ(goals.Find(9)->firstTask, 0);
    EXPECT_EQ(goals.Find(9)->rank, 0);
    goals.Remove(9);
    goals.Remove(10);
    EXPECT_EQ(goals.Find(9), nullptr);
    EXPECT_EQ(goals.Size(), 2u);
}

TEST(GoalTable, TheContextStartsWithTheDummyGoalAndTask)
{
    FakeGame game;
    const auto context = AIContext::Create(game.Owner(), FakeGame::Table());
    const GoalRecord* dummy = context->goals.Find(99);
    ASSERT_NE(dummy, nullptr);
    EXPECT_EQ(dummy->team, 99);
    EXPECT_EQ(dummy->code, 199);
    EXPECT_EQ(dummy->firstTask, 9999);
    EXPECT_EQ(context->goals.NextFreeId(), 100);
    EXPECT_NE(context->tasks.Find(99, 9999), nullptr);
}

// The objectives of a mission as the readers leave them.
class ObjectiveGoals : public ::testing::Test {
protected:
    MissionObjective& Add(std::uint8_t objectiveId, std::uint8_t kind, std::int32_t code, std::int32_t goalId)
    {
        return AppendObjective(*context_, objectiveId, kind, code, goalId);
    }
    // A route of points given as integers, P1 on.
    MissionObjective& Route(std::uint8_t goalObjective, std::vector<std::int32_t> words)
    {
        // The goal id field starts out holding the objective id of the route's goal; the planner
        // replaces it with that goal's table id, so 1 becomes 100.
        MissionObjective& route = Add(goalObjective, 7, 201, goalObjective);
        for (std::size_t i = 0; i < words.size() && i < 15; ++i)
            route.parameters[i] = words[i];
        // Indexes up to 17 are read here, so a list longer than 15 must have at least 18 words.
        // The sixth point ends up in linkedTo, rank and room.
        if (words.size() > 15) {
            route.linkedTo = words[15];
            route.rank = words[16];
            route.room = words[17];
        }
        return route;
    }
    std::vector<std::int32_t> PatrolParams(std::int32_t goalId, std::int32_t count = 18)
    {
        std::vector<std::int32_t> params;
        const TaskRecord* patrol = context_->tasks.Find(goalId, 19);
        for (std::int32_t i = 0; patrol && i < count; ++i)
            params.push_back(patrol->GetParam(i));
        return params;
    }

    // Declared ahead of the context, which is created from it and so is destroyed first.
    FakeGame game_;
    std::unique_ptr<AIContext> context_ = AIContext::Create(game_.Owner(), FakeGame::Table());
};

TEST_F(ObjectiveGoals, GoalObjectivesMakeTheirGoalsAndTasks)
{
    MissionObjective& defend = Add(1, 4, 201, 0);
    defend.rank = 40;
    MissionObjective& start = Add(2, 4, 5, 12);
    start.room = 3;
    MissionObjective& betrayal = Add(3, 4, 218, 0);
    betrayal.parameters[0] = 100;
    betrayal.parameters[1] = 2;
    MissionObjective& reset = Add(4, 4, 213, 0);
    MissionObjective& task = Add(5, 8, 19, 0);

    context_->planner.ApplyObjectiveGoals();
    // Ids come from the table: after the dummy goal 99, then the given 12.
    EXPECT_EQ(defend.goalId, 100);
    EXPECT_EQ(context_->goals.Find(100)->rank, 40);
    EXPECT_NE(context_->tasks.Find(100, 19), nullptr);
    EXPECT_EQ(start.goalId, 12);
    EXPECT_EQ(context_->tasks.Find(12, 21)->GetParam(18), 3);
    // The given 12 does not pull the numbering back: 100 is still the highest id, so the next goal
    // gets 101.
    EXPECT_EQ(betrayal.goalId, 101);
    EXPECT_EQ(context_->tasks.Find(101, 39)->GetParam(0), 100);
    EXPECT_EQ(reset.goalId, 102);
    EXPECT_NE(context_->goals.Find(102), nullptr);
    EXPECT_EQ(context_->tasks.Find(102, 21), nullptr);
    // Other kinds make no goal.
    EXPECT_EQ(task.goalId, 0);
    EXPECT_EQ(context_->goals.Size(), 5u);
}

TEST_F(ObjectiveGoals, RoutesFillTheirGoalsPatrol)
{
    struct Case {
        const char* what;
        std::vector<std::int32_t> words;
        std::int32_t used;
        std::vector<std::int32_t> params;
    };
    // A triple must be 0 throughout to end the copy. 0, 0, 5 is kept as a point, so all 18 words
    // arrive, while 0, 0, 0 stops at 9 and 13, 14, 15 are dropped.
    const Case cases[] = {
        {"three points", {1, 2, 3, 4, 5, 6, 7, 8, 9}, 9, {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"the fourth triple all 0 ends the copy",
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 13, 14, 15},
         9,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"the sixth point from the words after P15",
         {1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 0, 0, 5, 6, 6, 6},
         18,
         {1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 0, 0, 5, 6, 6, 6}},
        {"no point", {}, 0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        // Init follows Reset to bring back the dummy goal, on which the expected id 100 rests.
        context_->Reset();
        context_->goals.Init();
        Add(1, 4, 201, 0);
        MissionObjective& route = Route(1, c.words);
        context_->planner.ApplyObjectiveGoals();
        EXPECT_EQ(route.goalId, 100) << c.what;
        EXPECT_EQ(context_->tasks.Find(100, 19)->usedCount, c.used) << c.what;
        EXPECT_EQ(PatrolParams(100), c.params) << c.what;
    }
}

TEST_F(ObjectiveGoals, ARouteWithoutItsGoalKeepsItsWord)
{
    Add(1, 4, 202, 0);
    MissionObjective& stray = Route(9, {1, 2, 3});
    MissionObjective& toAttack = Route(1, {1, 2, 3});
    context_->planner.ApplyObjectiveGoals();
    EXPECT_EQ(stray.goalId, 9);
    // An ATTACK goal has no PATROL to fill.
    EXPECT_EQ(toAttack.goalId, 100);
    EXPECT_EQ(context_->tasks.Find(100, 19), nullptr);
}

} // namespace
