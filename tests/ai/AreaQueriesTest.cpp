// The objective-area and sight queries over the fake game: where an NPC's area lies, whether it,
// its group or an enemy stands in it, and the nearest enemy in sight.
#include "ai/AIContext.h"
#include "ai/runtime/MessageReceiver.h"
#include "tests/ai/support/FakeGame.h"
#include "tests/ai/support/HandNets.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace {

// The tests build NPC records by hand in a context over a fake game and ask about the area of each
// NPC's goal. An area is not a type of its own: it is held in the parameters of a task record in
// the NPC's task list, so every area query depends on the record's goal and task numbers matching
// the NPC's. All but the body-box test go through the context's message receiver, which reads the
// shared registry and goal table. Within a test the records are changed step by step, so later
// expectations rest on the state earlier lines left.
constexpr std::int32_t Goal = 30;

class AreaQueries : public ::testing::Test {
protected:
    // An NPC of team 50, squad 1, goal 30 (radius 2, half-height 4).
    NpcRecord& Npc(std::int32_t id, std::int32_t room, const Vertex3& at)
    {
        NpcRecord& npc = AddNpc(*context_, id, room, at);
        npc.squadId = 1;
        npc.goal = Goal;
        // With control 1 the queries judge the NPC by its own record; the group test sets 0 where
        // the game's place is to count instead.
        npc.control = 1;
        return npc;
    }
    // A task of the NPC's goal with these parameters (the used count is their number).
    static TaskRecord& Task(NpcRecord& npc, std::int32_t code, const std::vector<std::int32_t>& params,
                            std::int32_t room = 0, std::int32_t wholeRoom = 0)
    {
        auto task = std::make_unique<TaskRecord>(code, npc.goal, static_cast<std::int32_t>(params.size()), 20);
        for (std::size_t i = 0; i < params.size(); ++i)
            task->SetParam(static_cast<std::int32_t>(i), params[i]);
        // Parameters 8 and 18 lie outside the used count, which covers only the numbers passed in.
        // They are written last, so a list of nine or more numbers would have its ninth
        // overwritten.
        task->SetParam(8, wholeRoom);
        task->SetParam(18, room);
        // The reference is taken before the pointer is moved into the list; the record itself
        // stays where it is, so the reference remains good while the list keeps it.
        TaskRecord& kept = *task;
        EXPECT_EQ(npc.taskList.Insert(std::move(task)), nullptr);
        return kept;
    }
    static TaskRecord& Objectives(NpcRecord& npc, const std::vector<std::int32_t>& params, std::int32_t room,
                                  std::int32_t wholeRoom = 0)
    {
        return Task(npc, 21, params, room, wholeRoom);
    }
    MessageReceiver& Receiver() { return context_->receiver; }

    // The context is built over the game, so the game is declared first and is destroyed last.
    FakeGame game_;
    std::unique_ptr<AIContext> context_ = AIContext::Create(game_.Owner(), FakeGame::Table());
};

TEST_F(AreaQueries, AnNpcIsAtAPointInsideItsBodyBox)
{
    // The box reaches 2 to each side and 4 up and down, edges included: (12, 8, 14) is exactly on
    // three edges and counts, while 12.5 is half a unit too far in x and 5.5 half a unit too low.
    NpcRecord& npc = Npc(1, 1, {10.0f, 10.0f, 10.0f});
    for (const auto& [point, at] : std::vector<std::pair<Vertex3, bool>>{{{10.0f, 10.0f, 10.0f}, true},
                                                                         {{12.0f, 8.0f, 14.0f}, true},
                                                                         {{12.5f, 10.0f, 10.0f}, false},
                                                                         {{10.0f, 10.0f, 5.5f}, false}})
        EXPECT_EQ(IsNpcAtPoint(npc, point), at) << point.x << " " << point.y << " " << point.z;
}

TEST_F(AreaQueries, TheObjectiveAreaSaysWhereToHeadFor)
{
    const Vertex3 untouched{-1.0f, -1.0f, -1.0f};
    struct Case {
        const char* what;
        std::vector<std::int32_t> params;
        std::int32_t wholeRoom;
        std::int32_t npcRoom;
        Vertex3 at;
        bool inside;
        Vertex3 point;
    };
    // Every area lies in room 3.
    const Case cases[] = {
        {"whole room, in it", {0, 0, 0}, 1, 3, {500.0f, 0.0f, 0.0f}, true, untouched},
        {"whole room, elsewhere", {0, 0, 0}, 1, 2, {}, false, untouched},
        {"point, standing on it", {10, 20, 30}, 0, 3, {11.0f, 21.0f, 33.0f}, true, kUnsetPoint},
        {"point, away", {10, 20, 30}, 0, 3, {20.0f, 20.0f, 30.0f}, false, {10.0f, 20.0f, 30.0f}},
        {"a whole-room flag with a point", {10, 20, 30}, 1, 3, {10.0f, 20.0f, 30.0f}, true, kUnsetPoint},
        {"box, inside, widened in z", {0, 0, 10, 40, 40, 20}, 0, 3, {5.0f, 5.0f, 24.0f}, true, kUnsetPoint},
        {"box, above it", {0, 0, 10, 40, 40, 20}, 0, 3, {5.0f, 5.0f, 24.5f}, false, {20.0f, 20.0f, 15.0f}},
        {"box in another room", {0, 0, 10, 40, 40, 20}, 0, 2, {5.0f, 5.0f, 15.0f}, false, {20.0f, 20.0f, 15.0f}},
        {"box with no far corner is a point",
         {10, 20, 30, 32767, 0, 32767},
         0,
         3,
         {10.0f, 20.0f, 30.0f},
         true,
         kUnsetPoint},
    };
    // Each case has its own game and context, so no task record or node of one case can answer for
    // the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeGame game;
        const auto context = AIContext::Create(game.Owner(), FakeGame::Table());
        NpcRecord& npc = AddNpc(*context, 1, c.npcRoom, c.at);
        npc.goal = Goal;
        Objectives(npc, c.params, 3, c.wholeRoom);
        // Starting from a value no case produces tells a point left alone (the whole-room cases)
        // from one that was written as unset. That is also how the flag with a point shows itself
        // to be treated as a point.
        Vertex3 point = untouched;
        std::int32_t room = 0;
        // For the box with z from 10 to 20, the half-height of 4 lets 24 in and keeps 24.5 out.
        // Outside, the point is the middle of the box, (20, 20, 15); the room is filled in
        // whatever the answer.
        EXPECT_EQ(context->receiver.IsInObjectiveArea(npc, point, room), c.inside);
        EXPECT_EQ(point, c.point);
        EXPECT_EQ(room, 3);
    }
}

TEST_F(AreaQueries, ABoxAreaHeadsForAFreeNodeInIt)
{
    NpcRecord& npc = Npc(1, 2, {});
    Objectives(npc, {0, 0, 10, 40, 40, 20}, 3);
    // This node is past the box's far side at x 40, so being first in the room does not get it
    // chosen. The second one, at x 30, replaces the middle of the box as the point to head for.
    game_.AddNode(3, {60.0f, 5.0f, 12.0f});
    game_.AddNode(3, {30.0f, 5.0f, 12.0f});
    Vertex3 point;
    std::int32_t room = 0;
    EXPECT_FALSE(Receiver().IsInObjectiveArea(npc, point, room));
    EXPECT_EQ(point, (Vertex3{30.0f, 5.0f, 12.0f}));
}

TEST_F(AreaQueries, ATrainingAreaLiesInTheCurrentTaskOneIndexOn)
{
    NpcRecord& npc = Npc(1, 4, {5.0f, 5.0f, 5.0f});
    npc.task = 2;
    // The 99 fills index 0, so the box from (0, 0, 0) to (10, 10, 10) starts at index 1. The NPC
    // has no record of task 21, so a true answer can only come from this one.
    Task(npc, 2, {99, 0, 0, 0, 10, 10, 10}, 4);
    Vertex3 point;
    std::int32_t room = 0;
    EXPECT_FALSE(Receiver().IsInObjectiveArea(npc, point, room)) << "not a training goal";
    context_->goals.AddGoal(50, Goal, 217, 0);
    EXPECT_TRUE(Receiver().IsInObjectiveArea(npc, point, room));
    EXPECT_EQ(room, 4);
    EXPECT_EQ(point, kUnsetPoint);
    npc.task = 3;
    EXPECT_FALSE(Receiver().IsInObjectiveArea(npc, point, room)) << "no task record";
}

TEST_F(AreaQueries, AGroupIsJudgedByTheGamesPlaceOfTheControl0Members)
{
    NpcRecord& leader = Npc(1, 3, {10.0f, 10.0f, 10.0f});
    NpcRecord& player = Npc(2, 1, {});
    player.control = 0;
    for (NpcRecord* npc : {&leader, &player})
        Objectives(*npc, {10, 10, 10}, 3);
    game_.AddTroop(2, {3, {10.0f, 10.0f, 10.0f}});
    EXPECT_TRUE(Receiver().IsGroupInObjectiveArea(leader));
    // The query has also written the game's place into the player's record, which started in room
    // 1.
    EXPECT_EQ(player.room, 3);

    // A control-1 member is judged by its record: the game's place does not count.
    NpcRecord& walker = Npc(3, 1, {});
    Objectives(walker, {10, 10, 10}, 3);
    game_.AddTroop(3, {3, {10.0f, 10.0f, 10.0f}});
    EXPECT_FALSE(Receiver().IsGroupInObjectiveArea(leader));
    // Members in a flag behaviour, of another task or dead are not asked.
    for (const auto& leaveOut : std::vector<std::function<void()>>{
             [&] { walker.flags = kFlagPanic; }, [&] { walker.task = 5; }, [&] { walker.health = 0; }}) {
        // Every pass first undoes the one before, so the walker is left out for one reason at a
        // time.
        walker.flags = 0;
        walker.task = 0;
        walker.health = 100;
        leaveOut();
        EXPECT_TRUE(Receiver().IsGroupInObjectiveArea(leader));
    }
    // Whatever snapshots the queries took of the game have been given back.
    EXPECT_EQ(game_.Snapshots().live, 0);
}

TEST_F(AreaQueries, AnAreaIsClearOfEnemiesStandingInIt)
{
    NpcRecord& npc = Npc(1, 1, {});
    EXPECT_FALSE(Receiver().IsObjectiveAreaClear(npc)) << "no objectives";
    Objectives(npc, {0, 0, 0, 40, 40, 10}, 3);
    EXPECT_TRUE(Receiver().IsObjectiveAreaClear(npc));
    NpcRecord& mate = Npc(2, 3, {5.0f, 5.0f, 5.0f});
    EXPECT_TRUE(Receiver().IsObjectiveAreaClear(npc)) << "a teammate";
    NpcRecord& enemy = Npc(3, 2, {5.0f, 5.0f, 5.0f});
    enemy.teamId = 100;
    EXPECT_TRUE(Receiver().IsObjectiveAreaClear(npc)) << "another room";
    enemy.room = 3;
    EXPECT_FALSE(Receiver().IsObjectiveAreaClear(npc));
    // The box ends at z 10 and the half-height adds 4, so 14 is the last height that still counts.
    enemy.position = {5.0f, 5.0f, 14.0f};
    EXPECT_FALSE(Receiver().IsObjectiveAreaClear(npc)) << "widened by the half-height";
    enemy.flags = kFlagNotInGame;
    EXPECT_TRUE(Receiver().IsObjectiveAreaClear(npc)) << "not in the game";
    // The enemy is back in the game and in the area, so the clear answer that follows comes from
    // the whole-room flag alone.
    enemy.flags = 0;
    npc.taskList.Find(Goal, 21)->SetParam(8, 1);
    EXPECT_TRUE(Receiver().IsObjectiveAreaClear(npc)) << "a whole room";
    (void)mate;
}

TEST_F(AreaQueries, ThePointAreaOfTheClearTestIsTheBodyBox)
{
    NpcRecord& npc = Npc(1, 1, {});
    Objectives(npc, {10, 10, 10}, 3);
    NpcRecord& enemy = Npc(2, 3, {12.0f, 8.0f, 14.0f});
    enemy.teamId = 100;
    EXPECT_FALSE(Receiver().IsObjectiveAreaClear(npc));
    enemy.position = {12.5f, 10.0f, 10.0f};
    EXPECT_TRUE(Receiver().IsObjectiveAreaClear(npc));
}

TEST_F(AreaQueries, TheNearestVisibleEnemyLeavesOutTargetsAndTheUncountable)
{
    NpcRecord& npc = Npc(1, 1, {});
    EXPECT_EQ(Receiver().FindNearestVisibleEnemy(npc), 0);
    struct Enemy {
        std::int32_t id;
        float distance;
        std::uint8_t team;
        std::uint32_t flags;
        std::uint8_t classId;
        std::int32_t objectNumber;
    };
    // Nearest first; each is seen by NPC 1.
    const Enemy enemies[] = {
        {10, 1.0f, 50, 0, 0, 0},
        {11, 2.0f, 0, 0, 0, 0},
        {12, 3.0f, 100, kFlagWaiting, 0, 0},
        {13, 4.0f, 100, kFlagCaptured, 0, 0},
        {14, 5.0f, 100, kFlagDisabled, 0, 0},
        {15, 6.0f, 100, kFlagNotInGame, 0, 0},
        {16, 7.0f, 100, 0, 9, 0},
        {17, 8.0f, 100, 0, 19, 0},
        {18, 9.0f, 100, 0, 0, 77},
        {19, 10.0f, 100, 0, 0, 0},
        {20, 11.0f, 100, 0, 0, 0},
    };
    // Enemies 10 to 17 each have one reason to be passed over, so a lost check would return a
    // nearer id than 18.
    for (const Enemy& e : enemies) {
        NpcRecord& enemy = Npc(e.id, 1, {e.distance, 0.0f, 0.0f});
        enemy.teamId = e.team;
        enemy.flags = e.flags;
        enemy.classId = e.classId;
        enemy.objectNumber = e.objectNumber;
        game_.SetVisible(1, e.id, true);
    }
    game_.SetVisible(1, 19, false);
    // Object 77 counts unless it is a target of a seek-and-destroy or capture goal.
    EXPECT_EQ(Receiver().FindNearestVisibleEnemy(npc), 18);
    Task(npc, 22, {5, 77});
    EXPECT_EQ(Receiver().FindNearestVisibleEnemy(npc), 18) << "targets count only for seek-and-destroy and capture";
    // Now 18 drops out as a listed target and 19 is unseen, which leaves 20 at distance 11.
    context_->goals.AddGoal(50, Goal, 203, 0);
    EXPECT_EQ(Receiver().FindNearestVisibleEnemy(npc), 20);
}

} // namespace
