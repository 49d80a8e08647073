// Where the NPCs a mission leaves at the origin start: free nodes of a room that reach a portal,
// or rows in a start area linked to their goal's objective.
#include "ai/AIContext.h"
#include "ai/behaviour/GoalPlanner.h"
#include "ai/runtime/AiCodes.h"
#include "tests/ai/support/Draws.h"
#include "tests/ai/support/FakeGame.h"
#include "tests/ai/support/HandNets.h"
#include "tests/ai/support/MissionObjectives.h"
#include "tests/support/ExpectVertexNear.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

constexpr std::int32_t GoalId = 10;
constexpr std::uint8_t ObjectiveId = 1;
constexpr std::int32_t StartAreaCode = 5;
constexpr std::int32_t ObjectivesTask = CodeOf(NpcTask::Objectives);

class GoalPlacement : public ::testing::Test {
protected:
    GoalPlacement()
    {
        context_->goals.CreateGoal(50, 201, GoalId, 0);
        AppendObjective(*context_, ObjectiveId, 4, 201, GoalId);
    }
    // The goal's NPCs, ids 1..count, of team 50 at the origin.
    std::vector<NpcRecord*> Npcs(int count)
    {
        std::vector<NpcRecord*> npcs;
        for (int id = 1; id <= count; ++id) {
            npcs.push_back(&AddNpc(*context_, id, 0, {0, 0, 0}));
            npcs.back()->goal = GoalId;
        }
        return npcs;
    }
    // A start area linked to the goal's objective with corners E and F.
    MissionObjective& Area(std::uint8_t id, const std::array<std::int32_t, 6>& corners, std::int32_t room)
    {
        MissionObjective& area = AppendObjective(*context_, id, 4, StartAreaCode, 0, ObjectiveId);
        std::copy(corners.begin(), corners.end(), area.parameters.begin());
        area.room = room;
        return area;
    }
    TaskRecord& Objectives(std::int32_t used)
    {
        context_->tasks.Insert(std::make_unique<TaskRecord>(ObjectivesTask, GoalId, used, 19));
        return *context_->tasks.Find(GoalId, ObjectivesTask);
    }
    void ExpectProbesHandedBack()
    {
        EXPECT_EQ(game_.PlacedCount(), game_.DeletedCount());
        EXPECT_EQ(game_.DoubleDeletions(), 0);
        EXPECT_EQ(game_.Snapshots().live.load(), 0);
    }

    FakeGame game_;
    std::unique_ptr<AIContext> context_ = AIContext::Create(game_.Owner(), FakeGame::Table());
};

TEST_F(GoalPlacement, StartAreaRowsStepTenAlongTheDiagonal)
{
    struct Case {
        const char* what;
        std::array<std::int32_t, 6> corners;
        std::vector<Vertex3> places;
    };
    const Case cases[] = {
        {"six on a row, then the next row at x0",
         {100, 200, 0, 130, 240, 0},
         {{100, 200, 0},
          {106, 200, 0},
          {112, 200, 0},
          {118, 200, 0},
          {124, 200, 0},
          {130, 200, 0},
          {100, 208, 0},
          {106, 208, 0}}},
        {"flat in y: the next row lies on the same line",
         {100, 200, 0, 120, 200, 0},
         {{100, 200, 0}, {110, 200, 0}, {120, 200, 0}, {100, 200, 0}, {110, 200, 0}}},
        {"one point: a step of 0 puts everyone on it", {50, 60, 4, 50, 60, 4}, {{50, 60, 4}, {50, 60, 4}, {50, 60, 4}}},
        {"past the box in y every NPC has a row of its own",
         {100, 200, 0, 110, 210, 0},
         {{100, 200, 0},
          {107.0710678f, 200, 0},
          {100, 207.0710678f, 0},
          {107.0710678f, 207.0710678f, 0},
          {100, 214.1421356f, 0},
          {100, 221.2132034f, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        context_->registry.Clear();
        context_->objectives.Clear();
        AppendObjective(*context_, ObjectiveId, 4, 201, GoalId);
        Area(2, c.corners, 3);
        const auto npcs = Npcs(static_cast<int>(c.places.size()));
        context_->planner.PrepareGoals();
        for (std::size_t i = 0; i < npcs.size(); ++i) {
            SCOPED_TRACE("NPC " + std::to_string(i + 1));
            ExpectVertexNear(c.places[i], npcs[i]->position, 1e-3f);
            EXPECT_EQ(npcs[i]->room, 3);
            EXPECT_EQ(npcs[i]->lastRoom, 3);
        }
    }
    ExpectProbesHandedBack();
}

TEST_F(GoalPlacement, OnlyTheGoalsNpcsAtTheOriginOfTheTeamMove)
{
    Area(2, {100, 200, 0, 130, 240, 0}, 1);
    const auto npcs = Npcs(4);
    npcs[0]->position = {0, 0, 0.5f};
    npcs[1]->goal = GoalId + 1;
    npcs[2]->teamId = 100;
    context_->planner.PrepareGoals();
    ExpectVertexNear({0, 0, 0.5f}, npcs[0]->position);
    ExpectVertexNear({0, 0, 0}, npcs[1]->position);
    ExpectVertexNear({0, 0, 0}, npcs[2]->position);
    // The first qualifying NPC takes the first corner.
    ExpectVertexNear({100, 200, 0}, npcs[3]->position);
}

TEST_F(GoalPlacement, CornerProbesTakeTheNearestFloorAndHandBackTheirNodes)
{
    // Floors at 0 and 20: a corner at 12 lies off both (nearest 20), one at 1 stands on a floor.
    game_.Room(1);
    game_.SetFloors(1, {0.0f, 20.0f}, 0.0f);
    Area(2, {100, 200, 12, 130, 240, 1}, 1);
    const auto npcs = Npcs(1);
    context_->planner.PrepareGoals();
    ExpectVertexNear({100, 200, 20}, npcs[0]->position);
    EXPECT_EQ(game_.PlacedCount(), 1);
    ExpectProbesHandedBack();
}

TEST_F(GoalPlacement, TheDrawAmongStartAreasMayPickNone)
{
    for (const std::int32_t draw : {0, 1, 2}) {
        SCOPED_TRACE(draw);
        context_->registry.Clear();
        context_->objectives.Clear();
        AppendObjective(*context_, ObjectiveId, 4, 201, GoalId);
        Area(2, {100, 200, 0, 130, 240, 0}, 1);
        Area(3, {300, 400, 0, 330, 440, 0}, 2);
        const auto npcs = Npcs(1);
        context_->RandomState() = SeedDrawing(2, draw);
        context_->planner.PrepareGoals();
        const Vertex3 expected[] = {{100, 200, 0}, {300, 400, 0}, {0, 0, 0}};
        ExpectVertexNear(expected[draw], npcs[0]->position);
    }
}

// Room 1: D (alone), A, B, C in list order; A-B-C along y = 5, a portal by C. Room 2 holds
// nothing.
class RoomNodes : public GoalPlacement {
protected:
    RoomNodes()
    {
        HandNets nets(game_);
        nets.Node(1, {50, 50, 0});
        NavNode& a = nets.Node(1, {0, 5, 0});
        NavNode& b = nets.Node(1, {10, 5, 0});
        NavNode& c = nets.Node(1, {20, 5, 0});
        nets.Chain({&a, &b, &c});
        nets.Portal(1, {25, 5, 0}, &c);
        game_.GuardNets();
    }
};

TEST_F(RoomNodes, TheFirstFreeNodeThatReachesAPortal)
{
    struct Case {
        const char* what;
        std::int32_t used;
        std::array<std::int32_t, 6> area;
        std::int32_t room;
        bool occupied;
        Vertex3 place;
        std::int32_t placedRoom;
    };
    const Case cases[] = {
        {"used 0 with a room: the objective's room, whatever start areas say",
         0,
         {1, 1, 0, 9, 9, 0},
         1,
         false,
         {0, 5, 0},
         1},
        {"the first node is taken: the next one", 0, {}, 1, true, {10, 5, 0}, 1},
        {"no area with a room", 6, {}, 1, false, {0, 5, 0}, 1},
        {"a room without a node reaching a portal: nobody moves", 0, {}, 2, false, {0, 0, 0}, 0},
        {"used 3: the start areas decide", 3, {}, 1, false, {100, 200, 0}, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        context_->registry.Clear();
        context_->tasks.Clear();
        context_->objectives.Clear();
        MissionObjective& objective = AppendObjective(*context_, ObjectiveId, 4, 201, GoalId);
        objective.room = c.room;
        Area(2, {100, 200, 0, 130, 240, 0}, 5);
        TaskRecord& task = Objectives(c.used);
        for (std::int32_t i = 0; i < 6; ++i)
            task.SetParam(i, c.area[static_cast<std::size_t>(i)]);
        task.SetParam(18, 1);
        if (c.occupied)
            AddNpc(*context_, 99, 1, {0, 5, 0});
        NpcRecord& npc = *Npcs(1).front();
        context_->planner.PrepareGoals();
        ExpectVertexNear(c.place, npc.position);
        EXPECT_EQ(npc.room, c.placedRoom);
        EXPECT_EQ(npc.lastRoom, c.placedRoom == 5 ? 5 : 0) << "free nodes leave the arrival room alone";
    }
    EXPECT_TRUE(SlotsAtRest(game_.Room(1)));
}

TEST_F(RoomNodes, AStartAreaWithoutCornersTakesTheGoalAndItsRoomsNodes)
{
    MissionObjective& area = Area(2, {}, 1);
    NpcRecord& npc = *Npcs(1).front();
    context_->planner.PrepareGoals();
    EXPECT_EQ(area.goalId, GoalId);
    ExpectVertexNear({0, 5, 0}, npc.position);
    EXPECT_EQ(npc.room, 1);
}

} // namespace
