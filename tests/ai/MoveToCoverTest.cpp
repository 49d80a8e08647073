// Move-to-cover and run-away: the stance and gait chosen by the way's length, health and exposure,
// fresh cover or a hiding place while an enemy is alerted, the hand-overs when there is no spot,
// and both tasks run through the task runner on the demo hall.
#include "ai/AIContext.h"
#include "ai/behaviour/AIController.h"
#include "ai/runtime/AiCodes.h"
#include "ai/runtime/AiVector.h"
#include "tests/ai/DemoNets.h"
#include "tests/ai/support/FakeGame.h"
#include "tests/ai/support/HandNets.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr std::int32_t CoverGoal = 500;
constexpr std::int32_t CoverRoom = 5;
constexpr std::int32_t CoverEnemyId = 9;

FakeGame::Troop CoverTroop(std::int32_t room, const Vertex3& at, std::int32_t stance)
{
    FakeGame::Troop troop(room, at, TroopObjInfo::Kind);
    troop.character.stance = stance;
    troop.character.moveCode = CharacterInfo::Still;
    return troop;
}

// What the NPC was sent: stances in order, and its moves as (target, gait).
struct CoverOrders {
    std::vector<std::int32_t> stances;
    std::vector<std::pair<Vertex3, std::int32_t>> moves;
};

CoverOrders OrdersSent(const FakeGame& game)
{
    CoverOrders orders;
    game.ForEachSent([&](const CAIMessage& message) {
        if (message.GetType() == StanceCmdMessage::Type)
            orders.stances.push_back(static_cast<const StanceCmdMessage&>(message).stance);
        if (message.GetType() == MoveCmdMessage::Type) {
            const auto& move = static_cast<const MoveCmdMessage&>(message);
            orders.moves.emplace_back(move.target, move.gait);
        }
    });
    return orders;
}

// An enemy of the other side, alerted, standing at the point in the room.
NpcRecord& AlertedEnemy(AIContext& context, FakeGame& game, std::int32_t room, const Vertex3& at)
{
    NpcRecord& enemy = AddNpc(context, CoverEnemyId, room, at);
    enemy.teamId = 100;
    enemy.control = 1;
    enemy.flags |= kFlagAlert;
    game.AddTroop(CoverEnemyId, CoverTroop(room, at, 1));
    return enemy;
}

// An NPC on move-to-cover in room 5, a 5 x 5 grid 10 apart.
class MoveToCoverTest : public ThreeRoomsTest {
protected:
    void SetUp() override { nets_.Grid(CoverRoom, 5); }

    AIController& Controller() { return context_->controller; }
    NpcRecord& Runner(std::int32_t room, const Vertex3& at, std::int32_t task = CodeOf(NpcTask::MoveCover))
    {
        NpcRecord& npc = AddNpc(*context_, 1, room, at);
        npc.control = 1;
        npc.goal = CoverGoal;
        npc.task = task;
        npc.stance = 2;
        auto own = std::make_unique<TaskRecord>(task, CoverGoal, 0, 20);
        npc.taskList.Insert(std::move(own));
        game_.AddTroop(1, CoverTroop(room, at, 2));
        return npc;
    }
    // The goal's objective: a point (used count 6), or with count 1 no point but a whole room.
    void Objective(NpcRecord& npc, const Vertex3& point, std::int32_t count = 6, std::int32_t wholeRoom = 0)
    {
        auto objectives = std::make_unique<TaskRecord>(CodeOf(NpcTask::Objectives), CoverGoal, count, 20);
        objectives->SetParam(0, static_cast<std::int32_t>(point.x));
        objectives->SetParam(1, static_cast<std::int32_t>(point.y));
        objectives->SetParam(2, static_cast<std::int32_t>(point.z));
        for (std::int32_t i = 3; i < 6; ++i)
            objectives->SetParam(i, 32767);
        objectives->SetParam(8, wholeRoom != 0 ? 1 : 0);
        objectives->SetParam(18, wholeRoom);
        npc.taskList.Insert(std::move(objectives));
    }
    void Run(NpcRecord& npc, GoalRecord goal = {})
    {
        goal.id = CoverGoal;
        Controller().RunMoveCover(npc, goal, *npc.taskList.Find(CoverGoal, npc.task));
    }
};

TEST_F(MoveToCoverTest, StanceAndGaitFollowTheWaysLengthHealthAndExposure)
{
    struct Case {
        std::size_t points;
        std::uint8_t health;
        bool exposed;
        std::int32_t stance;
        std::int32_t gait;
    };
    const Case cases[] = {
        {3, 89, true, 2, 2}, {3, 89, false, 2, 2}, {3, 90, true, 1, 3}, {5, 90, true, 1, 4},   {3, 100, false, 1, 2},
        {2, 89, true, 3, 4}, {2, 89, false, 3, 3}, {2, 90, true, 3, 2}, {1, 100, false, 3, 2},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.points << " points, health " << int(k.health) << ", exposed "
                                        << k.exposed);
        context_->registry.Clear();
        const std::size_t before = OrdersSent(game_).stances.size();
        const std::size_t movesBefore = OrdersSent(game_).moves.size();
        NpcRecord& npc = Runner(CoverRoom, {0, 0, 0});
        npc.health = k.health;
        if (k.exposed)
            npc.flags |= kFlagInView;
        // Already on its way to the objective point: the path is kept.
        Objective(npc, {40, 0, 0});
        npc.destination = {40, 0, 0};
        std::vector<Vertex3> path;
        for (std::size_t i = 1; i <= k.points; ++i)
            path.push_back({10.0f * static_cast<float>(i), 0, 0});
        npc.SetPath(path);
        Run(npc);

        const CoverOrders orders = OrdersSent(game_);
        // Stood up first, whatever stance the way then asks for.
        std::vector<std::int32_t> stances(orders.stances.begin() + static_cast<std::ptrdiff_t>(before),
                                          orders.stances.end());
        std::vector<std::int32_t> expected{1};
        if (k.stance != 1)
            expected.push_back(k.stance);
        EXPECT_EQ(stances, expected);
        ASSERT_EQ(orders.moves.size(), movesBefore + 1);
        EXPECT_EQ(orders.moves.back().first, (Vertex3{10, 0, 0}));
        EXPECT_EQ(orders.moves.back().second, k.gait);
        EXPECT_EQ(npc.waypoint, (Vertex3{10, 0, 0}));
        EXPECT_EQ(npc.farTarget, (Vertex3{0, 0, 0}));
        EXPECT_EQ(npc.path.size(), k.points);
    }
}

TEST_F(MoveToCoverTest, AnAlertedEnemyMakesItTakeFreshCoverOrRunToAHidingPlace)
{
    struct Case {
        std::string name;
        bool enemy;
        NpcTask task;
    };
    const Case cases[] = {
        {"no enemy: the objective point", false, NpcTask::MoveCover},
        {"fresh cover", true, NpcTask::MoveCover},
        {"a hiding place", true, NpcTask::RunAway},
    };
    const Vertex3 enemyAt{0, 0, 0};
    Vertex3 cover = kUnsetPoint;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        context_->registry.Clear();
        NpcRecord& npc = Runner(CoverRoom, {20, 20, 0}, CodeOf(k.task));
        Objective(npc, {40, 40, 0});
        if (k.enemy)
            AlertedEnemy(*context_, game_, CoverRoom, enemyAt);
        Run(npc);
        ASSERT_FALSE(OrdersSent(game_).moves.empty());
        EXPECT_EQ(OrdersSent(game_).moves.back().first, npc.waypoint);
        if (!k.enemy) {
            EXPECT_EQ(npc.destination, (Vertex3{40, 40, 0}));
        } else if (k.task == NpcTask::MoveCover) {
            // A node next to the one it stands on.
            cover = npc.destination;
            EXPECT_EQ(Distance(cover, npc.position), 10.0f) << cover;
        } else {
            EXPECT_GT(Distance(npc.destination, enemyAt), Distance(cover, enemyAt)) << npc.destination;
            EXPECT_EQ(Distance(npc.destination, cover), 10.0f) << npc.destination;
        }
    }
    EXPECT_EQ(game_.Snapshots().live.load(), 0);
    ExpectAtRest();
}

TEST_F(MoveToCoverTest, WithNoSpotItTakesOverwatchOrHeadsForItsArea)
{
    struct Case {
        std::string name;
        bool overwatchTask;
        bool allStances;
        bool overwatches;
    };
    const Case cases[] = {
        {"overwatch", true, true, true},
        {"no overwatch task", false, true, false},
        {"stances held back", true, false, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        context_->registry.Clear();
        std::vector<std::int32_t> overwatched;
        Controller().SetRoutine(Routine::Overwatch, [&overwatched](NpcRecord& npc, GoalRecord&, TaskRecord&) {
            overwatched.push_back(npc.characterId);
        });
        context_->receiver.sendAllStances = k.allStances;
        // Room 6 has no nodes, so no cover either; the objective is the whole room the NPC is in.
        NpcRecord& npc = Runner(6, {3, 3, 0});
        Objective(npc, {}, 1, 6);
        if (k.overwatchTask)
            npc.taskList.Insert(std::make_unique<TaskRecord>(CodeOf(NpcTask::Overwatch), CoverGoal, 0, 20));
        const std::size_t sent = game_.SentCount();
        GoalRecord goal;
        goal.id = CoverGoal;
        context_->queue.Clear();
        Controller().RunMoveCover(npc, goal, *npc.taskList.Find(CoverGoal, npc.task));

        EXPECT_EQ(npc.task, CodeOf(k.overwatches ? NpcTask::Overwatch : NpcTask::MoveCover));
        EXPECT_EQ(overwatched.size(), k.overwatches ? 1u : 0u);
        // In its area at (0, 0, 0) it is only refreshed: no order goes to the game.
        const ArrivedMessage arrival(0, 1, {});
        EXPECT_EQ(context_->queue.HasEquivalent(arrival), !k.overwatches);
        EXPECT_EQ(game_.SentCount(), sent);
    }
}

TEST_F(MoveToCoverTest, ThePlayersRecordIsNeverMoved)
{
    NpcRecord& npc = Runner(CoverRoom, {20, 20, 0});
    npc.control = 0;
    Objective(npc, {40, 40, 0});
    Run(npc);
    EXPECT_EQ(game_.SentCount(), 0u);
    EXPECT_EQ(npc.destination, kUnsetPoint);
}

// An NPC of the demo squad kneeling on the demo hall with an enemy alerted, run through the task
// runner as the controller's own table has it; the game places nodes on the floor linked round.
class MoveToCoverOnTheDemoHall : public ::testing::Test {
protected:
    void SetUp() override
    {
        nets_.LendTo(game_);
        for (std::int32_t room = DemoNets::Hall; room <= DemoNets::Office; ++room)
            game_.SetFloors(room, {0}, 12);
        auto goal = std::make_unique<GoalRecord>();
        goal->id = CoverGoal;
        goal->team = 50;
        goal->code = static_cast<std::uint8_t>(CodeOf(NpcGoal::Defend));
        goal->firstTask = CodeOf(NpcTask::MoveCover);
        context_->goals.Insert(std::move(goal));
        for (NpcTask task : {NpcTask::MoveCover, NpcTask::RunAway})
            context_->tasks.Insert(std::make_unique<TaskRecord>(CodeOf(task), CoverGoal, 0, 20));
        NpcRecord& npc = AddNpc(*context_, 1, DemoNets::Hall, start_);
        npc.control = 1;
        npc.goal = CoverGoal;
        context_->controller.SetGoalTask(npc, false);
        game_.AddTroop(1, CoverTroop(DemoNets::Hall, start_, 2));
        AlertedEnemy(*context_, game_, DemoNets::Hall, enemyAt_);
    }
    NpcRecord& Npc() { return *context_->registry.Find(1); }
    void RunTask(NpcTask task)
    {
        NpcRecord& npc = Npc();
        npc.task = CodeOf(task);
        context_->controller.RunTask(npc, *context_->goals.Find(CoverGoal), *npc.taskList.Find(CoverGoal, npc.task));
    }
    // Stood up, then the stance and gait the way asks for (health 100, not exposed), the move to
    // the first point of the new path.
    void ExpectRunToCover()
    {
        NpcRecord& npc = Npc();
        ASSERT_FALSE(npc.path.empty());
        const bool longWay = npc.path.size() > 2;
        const CoverOrders orders = OrdersSent(game_);
        const std::vector<std::int32_t> stances =
            longWay ? std::vector<std::int32_t>{1} : std::vector<std::int32_t>{1, 3};
        EXPECT_EQ(orders.stances, stances);
        ASSERT_EQ(orders.moves.size(), 1u);
        EXPECT_EQ(orders.moves[0].first, npc.waypoint);
        EXPECT_EQ(orders.moves[0].second, 2);
        EXPECT_EQ(game_.PlacedCount(), game_.DeletedCount());
        EXPECT_EQ(game_.DoubleDeletions(), 0);
        EXPECT_EQ(game_.Snapshots().live.load(), 0);
    }

    const Vertex3 start_{21, 8, 0};
    const Vertex3 enemyAt_{35, 15, 0};
    TempDir dir_;
    DemoNets nets_{dir_.Path().string()};
    FakeGame game_;
    std::unique_ptr<AIContext> context_ = AIContext::Create(game_.Owner(), FakeGame::Table());
};

TEST_F(MoveToCoverOnTheDemoHall, MovingToCoverRunsToAFreshCoverSpot)
{
    // The cover nearest the NPC.
    Vertex3 cover = Npc().position;
    ASSERT_TRUE(context_->controller.FindCoverSpot(Npc(), cover, true));
    RunTask(NpcTask::MoveCover);
    EXPECT_EQ(Npc().destination, cover);
    ExpectRunToCover();
}

TEST_F(MoveToCoverOnTheDemoHall, RunningAwayHeadsForAHidingPlaceAwayFromTheEnemy)
{
    // The cover nearest the NPC.
    Vertex3 cover = Npc().position;
    ASSERT_TRUE(context_->controller.FindCoverSpot(Npc(), cover, true));
    RunTask(NpcTask::RunAway);
    const Vertex3 hiding = Npc().destination;
    EXPECT_NE(hiding, cover);
    EXPECT_GT(Distance(hiding, enemyAt_), Distance(cover, enemyAt_)) << hiding << " " << cover;
    ExpectRunToCover();
}

} // namespace
