// The patrol: its pauses, the set-up of the patrol from the goal's objective, the corner walk of a
// box and the ring walk of a point list, the stance and gait of each move, the take-along, and the
// ways out when there is no path, over hand-built nets with the fake game.
#include "ai/AIContext.h"
#include "ai/behaviour/AIController.h"
#include "ai/runtime/AiCodes.h"
#include "ai/runtime/AiRandom.h"
#include "tests/ai/support/Draws.h"
#include "tests/ai/support/FakeGame.h"
#include "tests/ai/support/HandNets.h"
#include "tests/support/ExpectVertexNear.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace {

constexpr std::int32_t PatrolGoalId = 40;
constexpr std::int32_t GuardId = 1;
constexpr std::int32_t StartClock = 5000;

struct SentMove {
    Vertex3 target;
    std::int32_t gait;
};

// What one step sent: its moves, stances and pauses (callback delays).
struct StepOutput {
    std::vector<SentMove> moves;
    std::vector<std::int32_t> stances;
    std::vector<std::int32_t> pauses;
};

// Room 1: a 4 × 4 grid, nodes 10 apart from (0, 0) to (30, 30), with a portal by (30, 30) into room
// 2 (a chain). The guard defends room 1 on a patrol task; it is driven by the AI and known to the
// game, and carries no weapon unless a test gives it one.
class Patrols : public ::testing::Test {
protected:
    Patrols() : grid_(HandNets(game_).Grid(1, 4))
    {
        HandNets nets(game_);
        NavNode& beyond = nets.Node(2, {40, 40, 0});
        nets.Link(beyond, nets.Node(2, {50, 40, 0}));
        HandNets::Partners(nets.Portal(1, {35, 35, 0}, grid_.back()), nets.Portal(2, {35, 35, 0}, &beyond));
        context_->goals.AddGoal(100, PatrolGoalId, CodeOf(NpcGoal::Defend), 0);
        game_.SetClock(StartClock);
    }
    AIController& Controller() { return context_->controller; }
    GoalRecord& Goal() { return *context_->goals.Find(PatrolGoalId); }

    NpcRecord& Guard(const Vertex3& at, std::int32_t room = 1)
    {
        NpcRecord& npc = AddNpc(*context_, GuardId, room, at);
        npc.teamId = 100;
        npc.control = 1;
        npc.goal = PatrolGoalId;
        npc.task = CodeOf(NpcTask::Patrol);
        npc.seed = 21;
        game_.AddTroop(GuardId, {room, at, TroopObjInfo::Kind});
        return npc;
    }
    static void Arm(NpcRecord& npc)
    {
        npc.weapons = {{1, 5, 100}};
        npc.currentWeapon = 1;
    }
    // The patrol task: the points (whole-number triples) and the room.
    TaskRecord& GivePatrol(NpcRecord& npc, const std::vector<Vertex3>& points, std::int32_t usedCount,
                           std::int32_t room = 1)
    {
        auto task = std::make_unique<TaskRecord>(CodeOf(NpcTask::Patrol), PatrolGoalId, 19, 19);
        SetPoints(*task, points);
        task->usedCount = usedCount;
        task->SetParam(18, room);
        TaskRecord& kept = *task;
        npc.taskList.Insert(std::move(task));
        return kept;
    }
    TaskRecord& GiveObjectives(NpcRecord& npc, const std::vector<Vertex3>& points, std::int32_t room = 1)
    {
        auto task = std::make_unique<TaskRecord>(CodeOf(NpcTask::Objectives), PatrolGoalId, 19, 19);
        SetPoints(*task, points);
        task->SetParam(18, room);
        TaskRecord& kept = *task;
        npc.taskList.Insert(std::move(task));
        return kept;
    }
    static void SetPoints(TaskRecord& task, const std::vector<Vertex3>& points)
    {
        for (std::size_t i = 0; i < points.size(); ++i) {
            const auto first = static_cast<std::int32_t>(3 * i);
            task.SetParam(first, static_cast<std::int32_t>(points[i].x));
            task.SetParam(first + 1, static_cast<std::int32_t>(points[i].y));
            task.SetParam(first + 2, static_cast<std::int32_t>(points[i].z));
        }
    }

    // Runs the guard's task once as the runner does, and what it sent.
    StepOutput Step(NpcRecord& npc)
    {
        const std::size_t before = game_.SentCount();
        Controller().RunTask(npc, Goal(), *npc.taskList.Find(PatrolGoalId, CodeOf(NpcTask::Patrol)));
        StepOutput out;
        std::size_t seen = 0;
        game_.ForEachSent([&](const CAIMessage& message) {
            if (seen++ < before)
                return;
            switch (message.GetType()) {
            case MoveCmdMessage::Type: {
                const auto& move = static_cast<const MoveCmdMessage&>(message);
                out.moves.push_back({move.target, move.gait});
            } break;
            case StanceCmdMessage::Type:
                out.stances.push_back(static_cast<const StanceCmdMessage&>(message).stance);
                break;
            case RequestCallbackMessage::Type:
                out.pauses.push_back(static_cast<const RequestCallbackMessage&>(message).callTime - game_.Clock());
                break;
            default:
                break;
            }
        });
        return out;
    }
    // The guard (and its troop) stands at its destination, and time goes on.
    void Arrive(NpcRecord& npc, std::int32_t ms)
    {
        npc.position = npc.destination;
        game_.AddTroop(GuardId, {npc.room, npc.destination, TroopObjInfo::Kind});
        game_.SetClock(game_.Clock() + ms);
    }
    // Walks the patrol: steps until it made moves moves, arriving after each; the points it went
    // for (destinations) and every pause it took.
    std::pair<std::vector<Vertex3>, std::vector<std::int32_t>> Walk(NpcRecord& npc, int moves)
    {
        std::vector<Vertex3> points;
        std::vector<std::int32_t> pauses;
        for (int step = 0; step < 4 * moves && static_cast<int>(points.size()) < moves; ++step) {
            const StepOutput out = Step(npc);
            pauses.insert(pauses.end(), out.pauses.begin(), out.pauses.end());
            if (!out.moves.empty()) {
                points.push_back(npc.destination);
                Arrive(npc, 1000);
            } else {
                game_.SetClock(game_.Clock() + 20000);
            }
        }
        return {points, pauses};
    }
    // The orders (141) waiting on the queue, taken off it: (NPC, sub-code, caller) each.
    std::vector<std::array<std::int32_t, 3>> QueuedOrders()
    {
        std::vector<std::array<std::int32_t, 3>> orders;
        while (AiMessagePtr message = context_->queue.Pop()) {
            if (message->GetType() == CallCmdMessage::Type) {
                const auto& order = static_cast<const CallCmdMessage&>(*message);
                orders.push_back({order.npcId, order.subCode, order.callerId});
            }
        }
        return orders;
    }
    void ExpectCleanEnd() { ::ExpectCleanEnd(game_, *context_, 2); }

    FakeGame game_;
    std::unique_ptr<AIContext> context_ = AIContext::Create(game_.Owner(), FakeGame::Table());
    std::vector<NavNode*> grid_;
};

bool IsBoxCorner(const Vertex3& p, const Vertex3& a, const Vertex3& b)
{
    return (p.x == a.x || p.x == b.x) && (p.y == a.y || p.y == b.y);
}

TEST_F(Patrols, TheStepsGuardsAndPause)
{
    struct Case {
        const char* what;
        std::uint8_t control;
        bool objectives;
        std::int32_t wakeTime;
        // An enemy in view of a ready weapon.
        bool hurry;
        bool moves;
        bool pauses;
        // The wake time the step leaves.
        std::int32_t wakeAfter;
    };
    const Case cases[] = {
        {"the player's character is never moved", 0, true, 0, false, false, false, 0},
        {"a fresh step moves and marks the move", 1, true, 0, false, true, false, StartClock},
        {"the step after a move pauses", 1, true, 777, false, false, true, 0},
        {"an enemy in view of a ready weapon leaves no pause", 1, true, 777, true, true, false, StartClock},
        {"no objective task: no move, the mark stays", 1, false, 0, false, false, false, StartClock},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        context_->registry.Clear();
        NpcRecord& npc = Guard({10, 10, 0});
        npc.control = c.control;
        npc.wakeTime = c.wakeTime;
        if (c.hurry) {
            Arm(npc);
            npc.flags |= kFlagInView;
        }
        GivePatrol(npc, {{10, 10, 0}, {30, 30, 0}}, 5);
        if (c.objectives)
            GiveObjectives(npc, {{10, 10, 0}, {30, 30, 0}});
        const std::uint16_t seed = npc.seed;
        const StepOutput out = Step(npc);
        EXPECT_EQ(!out.moves.empty(), c.moves);
        ASSERT_EQ(out.pauses.size(), c.pauses ? 1u : 0u);
        if (c.pauses) {
            // 10 to 30 s, drawn from the NPC's own random state.
            std::uint16_t state = seed;
            EXPECT_EQ(out.pauses[0], 10000 + RandomUpTo(20000, state));
            EXPECT_EQ(npc.seed, state);
        }
        EXPECT_EQ(npc.wakeTime, c.wakeAfter);
    }
    ExpectCleanEnd();
}

// At the clock's start the mark of a move is still non-zero, so the next step pauses.
TEST_F(Patrols, AMoveAtTheClocksStartStillMakesTheNextStepPause)
{
    game_.SetClock(0);
    NpcRecord& npc = Guard({10, 10, 0});
    GivePatrol(npc, {{10, 10, 0}, {30, 30, 0}}, 5);
    GiveObjectives(npc, {{10, 10, 0}, {30, 30, 0}});
    EXPECT_FALSE(Step(npc).moves.empty());
    EXPECT_NE(npc.wakeTime, 0);
    const StepOutput next = Step(npc);
    EXPECT_TRUE(next.moves.empty());
    EXPECT_EQ(next.pauses.size(), 1u);
    ExpectCleanEnd();
}

TEST_F(Patrols, TheSetUpTakesTheObjectivesPoints)
{
    struct Case {
        const char* what;
        std::vector<Vertex3> objective;
        std::int32_t objectiveRoom;
        std::vector<Vertex3> patrol;
        std::int32_t patrolRoom;
        std::int32_t usedCount;
        // The patrol's params 0-5, used count and room afterwards.
        std::vector<std::int32_t> params;
        std::int32_t usedAfter;
        std::int32_t roomAfter;
    };
    const Case cases[] = {
        {"two points: the box between them", {{10, 10, 0}, {20, 30, 0}}, 1, {}, 0, 0, {10, 10, 0, 20, 30, 0}, 5, 1},
        {"a box already set up stays",
         {{10, 10, 0}, {20, 30, 0}},
         1,
         {{0, 0, 0}, {30, 30, 0}},
         1,
         3,
         {0, 0, 0, 30, 30, 0},
         3,
         1},
        {"no first point: the room alone", {{0, 0, 0}, {20, 30, 0}}, 1, {}, 0, 0, {0, 0, 0, 0, 0, 0}, 0, 1},
        {"the patrol's own room is kept", {{0, 0, 0}}, 2, {}, 1, 0, {0, 0, 0, 0, 0, 0}, 0, 1},
        // (20, 20)'s links, newest first: (30, 20), (20, 30), (20, 10), (10, 20); the first is
        // drawn, and (10, 20) lies farthest from it.
        {"one point: a box round its node", {{20, 20, 0}}, 1, {}, 0, 0, {30, 20, 0, 10, 20, 0}, 5, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        context_->registry.Clear();
        NpcRecord& npc = Guard({10, 10, 0});
        npc.seed = SeedDrawing(4, 0);
        TaskRecord& patrol = GivePatrol(npc, c.patrol, c.usedCount, c.patrolRoom);
        GiveObjectives(npc, c.objective, c.objectiveRoom);
        Step(npc);
        std::vector<std::int32_t> params;
        for (std::int32_t i = 0; i < 6; ++i)
            params.push_back(patrol.GetParam(i));
        EXPECT_EQ(params, c.params);
        EXPECT_EQ(patrol.usedCount, c.usedAfter);
        EXPECT_EQ(patrol.GetParam(18), c.roomAfter);
    }
    ExpectCleanEnd();
}

// Room 5: a star, centre C (50, 50) linked to N1 (60, 50), N2 (50, 60) and N3 (35, 50) in that
// order (a node's links are walked newest first: N3, N2, N1), and a lone node L (80, 80).
TEST_F(Patrols, ABoxFromOneRoutePoint)
{
    HandNets nets(game_);
    NavNode& c = nets.Node(5, {50, 50, 0});
    nets.Link(c, nets.Node(5, {60, 50, 0}));
    nets.Link(c, nets.Node(5, {50, 60, 0}));
    nets.Link(c, nets.Node(5, {35, 50, 0}));
    nets.Node(5, {80, 80, 0});
    struct Case {
        const char* what;
        Vertex3 routePoint;
        // The draw k of 0..3 (links walked), and the box it gives (none: nothing written).
        std::int32_t draw;
        std::optional<std::vector<std::int32_t>> box;
    };
    const Case cases[] = {
        {"the first link, N3; the farthest from it N1", {50, 50, 0}, 0, {{35, 50, 0, 60, 50, 0}}},
        {"the second, N2; the farthest from it N3", {50, 50, 0}, 1, {{50, 60, 0, 35, 50, 0}}},
        {"the third, N1; the farthest from it N3", {51, 49, 0}, 2, {{60, 50, 0, 35, 50, 0}}},
        {"a draw of the link count follows no link", {50, 50, 0}, 3, std::nullopt},
        {"a node without links has none to follow", {80, 80, 0}, 0, std::nullopt},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        context_->registry.Clear();
        NpcRecord& npc = Guard({50, 50, 0}, 5);
        npc.seed = SeedDrawing(k.routePoint.x == 80 ? 0 : 3, k.draw);
        TaskRecord& patrol = GivePatrol(npc, {}, 0, 5);
        TaskRecord& objectives = GiveObjectives(npc, {k.routePoint}, 5);
        Controller().PatrolBoxFromRoutePoint(npc, patrol, objectives);
        std::vector<std::int32_t> params;
        for (std::int32_t i = 0; i < 6; ++i)
            params.push_back(patrol.GetParam(i));
        EXPECT_EQ(params, k.box.value_or(std::vector<std::int32_t>(6, 0)));
        EXPECT_EQ(patrol.usedCount, k.box ? 5 : 0);
    }
}

TEST_F(Patrols, TheRingGoesToANeighbourOfTheNearestPoint)
{
    const std::vector<Vertex3> ring{{10, 10, 0}, {30, 10, 0}, {30, 30, 0}, {10, 30, 0}};
    struct Case {
        const char* what;
        std::size_t standsOn;
        bool odd;
        Vertex3 next;
    };
    const Case cases[] = {
        {"back from the first: the last", 0, true, ring[3]}, {"on from the first", 0, false, ring[1]},
        {"back from the third", 2, true, ring[1]},           {"on from the third", 2, false, ring[3]},
        {"on from the last: the first", 3, false, ring[0]},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        context_->registry.Clear();
        NpcRecord& npc = Guard(ring[c.standsOn]);
        const std::uint16_t npcSeed = npc.seed;
        TaskRecord& patrol = GivePatrol(npc, ring, 12);
        // The coin is the context's, not the NPC's.
        context_->RandomState() = SeedDrawing(32767, c.odd ? 1 : 2);
        Vertex3 out = kUnsetPoint;
        Controller().PickNeighbourPatrolPoint(npc, patrol, out);
        ExpectVertexNear(c.next, out);
        EXPECT_EQ(npc.seed, npcSeed);
    }

    // No point has a node in the NPC's room (3 has none): the coin gives (0, 0, 0) or nothing.
    for (const bool odd : {true, false}) {
        SCOPED_TRACE(odd ? "odd" : "even");
        context_->registry.Clear();
        NpcRecord& npc = Guard({10, 10, 0}, 3);
        TaskRecord& patrol = GivePatrol(npc, ring, 12, 3);
        context_->RandomState() = SeedDrawing(32767, odd ? 1 : 2);
        Vertex3 out = kUnsetPoint;
        Controller().PickNeighbourPatrolPoint(npc, patrol, out);
        ExpectVertexNear(odd ? Vertex3{0, 0, 0} : kUnsetPoint, out);
    }
}

TEST_F(Patrols, ASeededPatrolWalksItsPointsWithPauses)
{
    struct Case {
        const char* what;
        std::vector<Vertex3> points;
        std::int32_t usedCount;
    };
    const Case cases[] = {
        {"box corners", {{10, 10, 0}, {30, 30, 0}}, 5},
        {"a ring", {{10, 10, 0}, {30, 10, 0}, {30, 30, 0}, {10, 30, 0}}, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Vertex3> first;
        for (int run = 0; run < 2; ++run) {
            context_->registry.Clear();
            context_->RandomState() = 1234;
            game_.SetClock(StartClock);
            NpcRecord& npc = Guard({10, 10, 0});
            GivePatrol(npc, c.points, c.usedCount);
            GiveObjectives(npc, {c.points[0]});
            const auto [points, pauses] = Walk(npc, 8);
            ASSERT_EQ(points.size(), 8u);
            // One pause between two moves, 10 to 30 s.
            EXPECT_EQ(pauses.size(), 7u);
            for (const std::int32_t pause : pauses) {
                EXPECT_GE(pause, 10000);
                EXPECT_LE(pause, 30000);
            }
            // Each move goes on to a neighbour of the point it left: one coordinate changes.
            Vertex3 at{10, 10, 0};
            for (const Vertex3& p : points) {
                EXPECT_TRUE(IsBoxCorner(p, {10, 10, 0}, {30, 30, 0})) << p;
                EXPECT_NE(p.x == at.x, p.y == at.y) << at << " to " << p;
                at = p;
            }
            if (run == 0)
                first = points;
            else
                EXPECT_EQ(points, first);
        }
    }
    ExpectCleanEnd();
}

TEST_F(Patrols, StanceAndGaitByHealthSightAndBox)
{
    struct Case {
        std::uint8_t health;
        bool inView;
        bool outsideBox;
        // The stance order sent; none for the standing NPC that stays standing.
        std::optional<std::int32_t> stance;
        std::int32_t gait;
    };
    const Case cases[] = {
        {100, false, false, std::nullopt, 1},
        {100, false, true, std::nullopt, 4},
        {100, true, false, std::nullopt, 1},
        {99, false, false, 2, 3},
        {99, false, true, 2, 3},
        {99, true, false, 2, 4},
        {96, true, true, 2, 4},
        {95, true, false, 3, 1},
        {95, true, true, 3, 4},
        {95, false, false, 2, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << int(c.health) << (c.inView ? " in view" : "") << (c.outsideBox ? " outside" : ""));
        context_->registry.Clear();
        // The box is the grid's lower half; outside it the guard stands on the top row.
        NpcRecord& npc = Guard(c.outsideBox ? Vertex3{10, 30, 0} : Vertex3{10, 10, 0});
        npc.health = c.health;
        if (c.inView)
            npc.flags |= kFlagInView;
        GivePatrol(npc, {{10, 0, 0}, {30, 10, 0}}, 5);
        GiveObjectives(npc, {{10, 0, 0}});
        const StepOutput out = Step(npc);
        EXPECT_EQ(out.stances, c.stance ? std::vector<std::int32_t>{*c.stance} : std::vector<std::int32_t>{});
        ASSERT_EQ(out.moves.size(), 1u);
        EXPECT_EQ(out.moves[0].gait, c.gait);
        EXPECT_EQ(npc.moveState, c.gait);
    }
    ExpectCleanEnd();
}

TEST_F(Patrols, OutsideThePatrolRoomItHeadsThere)
{
    NpcRecord& npc = Guard({50, 40, 0}, 2);
    game_.AddTroop(GuardId, {2, {50, 40, 0}, TroopObjInfo::Kind});
    GivePatrol(npc, {{10, 10, 0}, {30, 30, 0}}, 5);
    GiveObjectives(npc, {{10, 10, 0}, {30, 30, 0}});
    const StepOutput out = Step(npc);
    // Toward room 1: through the portal, at a run.
    ExpectVertexNear({35, 35, 0}, npc.destination);
    ASSERT_EQ(out.moves.size(), 1u);
    EXPECT_EQ(out.moves[0].gait, 4);
    ExpectCleanEnd();
}

TEST_F(Patrols, AHealthyGuardWithAnEnemyAboutAsksToBeTakenAlong)
{
    // A squadmate attacks under a linked goal; an alerted enemy stands out of the way.
    context_->goals.AddGoal(100, 41, CodeOf(NpcGoal::Attack), 42);
    for (const std::uint8_t health : {std::uint8_t{90}, std::uint8_t{89}}) {
        SCOPED_TRACE(int(health));
        context_->registry.Clear();
        NpcRecord& npc = Guard({10, 10, 0});
        npc.health = health;
        GivePatrol(npc, {{10, 10, 0}, {30, 30, 0}}, 5);
        GiveObjectives(npc, {{10, 10, 0}});
        NpcRecord& mate = AddNpc(*context_, 2, 2, {50, 40, 0});
        mate.teamId = 100;
        mate.goal = 41;
        NpcRecord& enemy = AddNpc(*context_, 3, 2, {40, 40, 0});
        enemy.flags |= kFlagAlert;
        const StepOutput out = Step(npc);
        const auto orders = QueuedOrders();
        if (health >= 90) {
            // Sub-code 9: the squadmate (the caller) takes the guard along.
            EXPECT_EQ(orders, (std::vector<std::array<std::int32_t, 3>>{{GuardId, 9, 2}}));
            EXPECT_TRUE(out.moves.empty());
        } else {
            EXPECT_TRUE(orders.empty());
            EXPECT_EQ(out.moves.size(), 1u);
        }
    }
    ExpectCleanEnd();
}

TEST_F(Patrols, APointOffTheNodesIsTakenOntoTheNet)
{
    // The ring's last point, where the way back from the first point goes.
    struct Case {
        const char* what;
        Vertex3 lastPoint;
        Vertex3 destination;
        bool placed;
    };
    const Case cases[] = {
        {"within a node's box: moved onto the node", {11, 31, 0}, {10, 30, 0}, false},
        {"off every node and above the floor: a node the game places on the floor", {14, 25, 9}, {14, 25, 0}, true},
    };
    game_.SetFloors(1, {0.0f}, 15.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        context_->registry.Clear();
        const int placedBefore = game_.PlacedCount();
        NpcRecord& npc = Guard({10, 10, 0});
        GivePatrol(npc, {{10, 10, 0}, {30, 10, 0}, c.lastPoint}, 9);
        GiveObjectives(npc, {{10, 10, 0}});
        context_->RandomState() = SeedDrawing(32767, 1);
        const StepOutput out = Step(npc);
        ASSERT_EQ(out.moves.size(), 1u);
        ExpectVertexNear(c.destination, npc.destination);
        EXPECT_EQ(game_.PlacedCount() > placedBefore, c.placed);
    }
    ExpectCleanEnd();
}

// An NPC in a hurry (an enemy in view of its ready weapon) would take its next step at once, find no
// way again and so on without end: its next step comes by a callback a moment later.
TEST_F(Patrols, WithNoPathAPortalOrCoverAndAnArrival)
{
    struct Case {
        const char* what;
        bool portal;
        bool hurry;
    };
    for (const Case& c : {Case{"portal", true, false}, Case{"no portal", false, false}, Case{"hurried", false, true}}) {
        SCOPED_TRACE(c.what);
        const bool portal = c.portal;
        FakeGame game;
        std::unique_ptr<AIContext> context = AIContext::Create(game.Owner(), FakeGame::Table());
        HandNets nets(game);
        IslandNet island(nets);
        if (portal) {
            NavNode& beyond = nets.Node(6, {-20, 0, 0});
            nets.Link(beyond, nets.Node(6, {-30, 0, 0}));
            HandNets::Partners(nets.Portal(5, {-5, 0, 0}, &island.a), nets.Portal(6, {-5, 0, 0}, &beyond));
        }
        context->goals.AddGoal(100, PatrolGoalId, CodeOf(NpcGoal::Defend), 0);
        game.SetClock(StartClock);
        NpcRecord& npc = AddNpc(*context, GuardId, 5, {10, 0, 0});
        npc.control = 1;
        npc.goal = PatrolGoalId;
        npc.task = CodeOf(NpcTask::Patrol);
        if (c.hurry) {
            Arm(npc);
            npc.flags |= kFlagInView;
        }
        game.AddTroop(GuardId, {5, {10, 0, 0}, TroopObjInfo::Kind});
        // The ring's second point lies on the island, out of reach; the coin says on.
        auto patrol = std::make_unique<TaskRecord>(CodeOf(NpcTask::Patrol), PatrolGoalId, 19, 19);
        patrol->SetParam(0, 10);
        patrol->SetParam(3, 34);
        patrol->usedCount = 6;
        patrol->SetParam(18, 5);
        TaskRecord& kept = *patrol;
        npc.taskList.Insert(std::move(patrol));
        auto objectives = std::make_unique<TaskRecord>(CodeOf(NpcTask::Objectives), PatrolGoalId, 19, 19);
        objectives->SetParam(0, 10);
        npc.taskList.Insert(std::move(objectives));
        context->RandomState() = SeedDrawing(32767, 2);
        context->controller.RunTask(npc, *context->goals.Find(PatrolGoalId), kept);

        std::vector<Vertex3> targets;
        std::vector<std::int32_t> callbacks;
        game.ForEachSent([&](const CAIMessage& message) {
            if (message.GetType() == MoveCmdMessage::Type)
                targets.push_back(static_cast<const MoveCmdMessage&>(message).target);
            if (message.GetType() == RequestCallbackMessage::Type)
                callbacks.push_back(static_cast<const RequestCallbackMessage&>(message).callTime - game.Clock());
        });
        ASSERT_EQ(targets.size(), 1u);
        if (portal) {
            ExpectVertexNear({-5, 0, 0}, npc.destination);
        } else {
            // A cover node next to where it stands.
            EXPECT_TRUE(npc.destination == island.a.position || npc.destination == island.c.position)
                << npc.destination;
        }
        std::vector<std::int32_t> arrivals;
        while (AiMessagePtr message = context->queue.Pop()) {
            if (message->GetType() == ArrivedMessage::Type)
                arrivals.push_back(static_cast<ArrivedMessage&>(*message).characterId);
        }
        EXPECT_EQ(arrivals, c.hurry ? std::vector<std::int32_t>{} : std::vector<std::int32_t>{GuardId});
        EXPECT_EQ(callbacks, c.hurry ? std::vector<std::int32_t>{100} : std::vector<std::int32_t>{});
        ::ExpectCleanEnd(game, *context, 6);
    }
}

} // namespace
