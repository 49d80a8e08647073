// The engage steps: advancing on the nearest alerted enemy while firing, and closing on one out
// of weapon range, over a hand-built grid.
#include "ai/AIContext.h"
#include "ai/behaviour/AIController.h"
#include "ai/runtime/AiCodes.h"
#include "tests/ai/support/FakeGame.h"
#include "tests/ai/support/HandNets.h"
#include "tests/support/ExpectVertexNear.h"

#include "core/BBox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace {

// What one step sent to the game.
struct EngageSent {
    std::vector<std::int32_t> shotsAt;
    std::vector<std::int32_t> stances;
    std::vector<Vertex3> moves;
};

// Room 1: a 6 × 6 grid, nodes 10 apart from (0, 0) to (50, 50); room 2: a lone triangle of nodes
// no one in room 1 can walk to. The NPC (id 1, radius 5, kneeling, weapon range 40) stands at the
// origin; the enemy (id 9, alerted, of the other side) is seen by it.
class EngageArena {
public:
    explicit EngageArena(const Vertex3& enemyAt, std::int32_t enemyRoom = 1, bool armed = true,
                         const AiCallbackTable& table = FakeGame::Table())
        : context(AIContext::Create(game.Owner(), table))
    {
        HandNets nets(game);
        nets.Grid(1, 6);
        NavNode& a = nets.Node(2, {100, 0, 0});
        nets.Chain({&a, &nets.Node(2, {110, 0, 0}), &nets.Node(2, {110, 10, 0}), &a});
        NpcRecord& me = AddNpc(*context, 1, 1, {0, 0, 0});
        me.control = 1;
        me.classId = 3;
        me.radius = 5.0f;
        me.stance = CodeOf(NpcStance::Kneel);
        me.moveState = CharacterInfo::Still;
        me.currentWeapon = 1;
        if (armed)
            me.weapons.push_back({1, 40, 100});
        game.AddTroop(1, {1, me.position, TroopObjInfo::Kind});
        NpcRecord& enemy = AddNpc(*context, 9, enemyRoom, enemyAt);
        enemy.teamId = 100;
        enemy.flags = kFlagAlert;
        game.AddTroop(9, {enemyRoom, enemyAt, TroopObjInfo::Kind});
        game.SetVisible(1, 9, true);
        npc = &me;
    }
    AIController& Controller() { return context->controller; }
    EngageSent Sent() const
    {
        EngageSent sent;
        game.ForEachSent([&](const CAIMessage& message) {
            if (message.GetType() == ShootCmdMessage::Type)
                sent.shotsAt.push_back(static_cast<const ShootCmdMessage&>(message).targetId);
            else if (message.GetType() == StanceCmdMessage::Type)
                sent.stances.push_back(static_cast<const StanceCmdMessage&>(message).stance);
            else if (message.GetType() == MoveCmdMessage::Type)
                sent.moves.push_back(static_cast<const MoveCmdMessage&>(message).target);
        });
        return sent;
    }
    void ExpectAtRest()
    {
        EXPECT_TRUE(SlotsAtRest(game.Room(1)));
        EXPECT_EQ(game.PlacedCount(), game.DeletedCount());
    }

    FakeGame game;
    std::unique_ptr<AIContext> context;
    NpcRecord* npc = nullptr;
};

TEST(EngageSteps, EngageEnemyByDistanceAndArea)
{
    // Radius 5: within 15 the NPC fires and steps straight to the goal point; from 15 to 20 it
    // walks and fires; beyond 20 it only walks.
    const BBox nearBox({-5, -5, -5}, {25, 25, 5});
    struct Case {
        const char* what;
        Vertex3 enemyAt;
        std::int32_t enemyRoom;
        bool armed;
        const BBox* area;
        bool acted;
        bool fires;
        // The point the NPC walks to (its destination after a planned walk, the move's target
        // after a straight step); none when it does not move.
        std::optional<Vertex3> goal;
        bool straightStep;
    };
    const Case cases[] = {
        {"within 3 radii: fires and steps straight to the node",
         {10, 1, 0},
         1,
         true,
         nullptr,
         true,
         true,
         Vertex3{10, 0, 0},
         true},
        {"between 3 and 4 radii: walks and fires", {18, 1, 0}, 1, true, nullptr, true, true, Vertex3{20, 0, 0}, false},
        {"beyond 4 radii: only walks", {30, 1, 0}, 1, true, nullptr, true, false, Vertex3{30, 0, 0}, false},
        {"inside the area", {18, 1, 0}, 1, true, &nearBox, true, true, Vertex3{20, 0, 0}, false},
        {"outside the area: ignored", {30, 1, 0}, 1, true, &nearBox, false, false, std::nullopt, false},
        {"no weapon", {10, 1, 0}, 1, false, nullptr, false, false, std::nullopt, false},
        {"the enemy's node cannot be reached", {110, 1, 0}, 2, true, nullptr, false, false, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EngageArena arena(c.enemyAt, c.enemyRoom, c.armed);
        NpcRecord& npc = *arena.npc;
        EXPECT_EQ(arena.Controller().EngageEnemy(npc, c.area), c.acted);
        const EngageSent sent = arena.Sent();
        EXPECT_EQ(sent.shotsAt, c.fires ? std::vector<std::int32_t>{9} : std::vector<std::int32_t>{});
        if (!c.acted) {
            EXPECT_TRUE(sent.stances.empty());
            EXPECT_TRUE(sent.moves.empty());
            EXPECT_EQ(npc.moveState, CharacterInfo::Still) << "nothing changes";
            EXPECT_EQ(npc.stance, CodeOf(NpcStance::Kneel));
            continue;
        }
        EXPECT_EQ(sent.stances, std::vector<std::int32_t>{CodeOf(NpcStance::Stand)});
        EXPECT_EQ(npc.moveState, CharacterInfo::Run);
        ASSERT_EQ(sent.moves.size(), 1u);
        if (c.straightStep) {
            ExpectVertexNear(*c.goal, sent.moves[0]);
            ExpectVertexNear(*c.goal, npc.waypoint);
            ExpectVertexNear({0, 0, 0}, npc.legStart);
            ExpectVertexNear(*c.goal, npc.facing);
            EXPECT_EQ(npc.moveProgress, 0);
            EXPECT_TRUE(npc.path.empty()) << "a straight step plans no path";
        } else {
            ExpectVertexNear(*c.goal, npc.destination);
            // The move goes to the first point of the path.
            ExpectVertexNear({10, 0, 0}, sent.moves[0]);
        }
        arena.ExpectAtRest();
    }
}

// The world lock of the context whose sends the game watches, and the sends made while a thread
// held it.
std::recursive_mutex* watchedWorldLock = nullptr;
std::atomic<int> sendsUnderWorldLock{0};

long ReceiveWatchingWorldLock(void* owner, CAIMessage* message)
{
    if (!watchedWorldLock)
        return FakeGame::Table().receiveMessage(owner, message);
    // Another thread takes the lock at once unless the sending thread holds it.
    const bool free = std::async(std::launch::async, [] {
                          if (!watchedWorldLock->try_lock())
                              return false;
                          watchedWorldLock->unlock();
                          return true;
                      }).get();
    if (!free)
        ++sendsUnderWorldLock;
    return FakeGame::Table().receiveMessage(owner, message);
}

TEST(EngageSteps, NothingGoesToTheGameUnderTheWorldLock)
{
    AiCallbackTable table = FakeGame::Table();
    table.receiveMessage = ReceiveWatchingWorldLock;
    // Close by: it stands up, fires and steps; a little farther it stands up and walks.
    for (const Vertex3& enemyAt : {Vertex3{10, 1, 0}, Vertex3{18, 1, 0}}) {
        SCOPED_TRACE(enemyAt);
        EngageArena arena(enemyAt, 1, true, table);
        watchedWorldLock = &arena.context->registry.WorldLock();
        sendsUnderWorldLock = 0;
        ASSERT_TRUE(arena.Controller().EngageEnemy(*arena.npc, nullptr));
        const EngageSent sent = arena.Sent();
        EXPECT_EQ(sent.stances.size(), 1u);
        EXPECT_EQ(sent.shotsAt.size(), 1u);
        EXPECT_EQ(sendsUnderWorldLock.load(), 0);
        watchedWorldLock = nullptr;
    }
}

TEST(EngageSteps, AnEnemyOffTheNodesIsMetAtAReachableSpotNearIt)
{
    // (25, 25) lies more than 5 from every node: the spot near it is the point itself once the
    // game links a node placed there.
    EngageArena arena({25, 25, 0});
    arena.game.SetFloors(1, {0.0f}, 8.0f);
    NpcRecord& npc = *arena.npc;
    ASSERT_TRUE(arena.Controller().EngageEnemy(npc, nullptr));
    ExpectVertexNear({25, 25, 0}, npc.destination);
    arena.ExpectAtRest();
}

TEST(EngageSteps, CloseOnEnemyFiresInRangeElseClosesUnlessTheGoalKeepsItsRoute)
{
    struct Case {
        const char* what;
        Vertex3 enemyAt;
        bool armed;
        std::int32_t goalCode;
        bool acted;
        bool fires;
        std::optional<Vertex3> destination;
    };
    // Range 40 (fired without a draw up to 20): an enemy at 46 is out of range, and the node
    // nearest the point halfway is (20, 0).
    const Case cases[] = {
        {"in range: fires", {20, 0, 0}, true, CodeOf(NpcGoal::Destroy), true, true, std::nullopt},
        {"out of range: closes in", {46, 0, 0}, true, CodeOf(NpcGoal::Destroy), true, false, Vertex3{20, 0, 0}},
        {"an attack goal keeps its route", {46, 0, 0}, true, CodeOf(NpcGoal::Attack), false, false, std::nullopt},
        {"an enter-area goal keeps its route",
         {46, 0, 0},
         true,
         CodeOf(NpcGoal::EnterArea),
         false,
         false,
         std::nullopt},
        {"an attack-rooms goal keeps its route",
         {46, 0, 0},
         true,
         CodeOf(NpcGoal::AttackRooms),
         false,
         false,
         std::nullopt},
        {"no weapon", {20, 0, 0}, false, CodeOf(NpcGoal::Destroy), false, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EngageArena arena(c.enemyAt, 1, c.armed);
        NpcRecord& npc = *arena.npc;
        GoalRecord goal;
        goal.code = static_cast<std::uint8_t>(c.goalCode);
        EXPECT_EQ(arena.Controller().CloseOnEnemy(npc, goal), c.acted);
        const EngageSent sent = arena.Sent();
        EXPECT_EQ(sent.shotsAt, c.fires ? std::vector<std::int32_t>{9} : std::vector<std::int32_t>{});
        EXPECT_EQ(sent.moves.size(), c.destination ? 1u : 0u);
        if (c.destination)
            ExpectVertexNear(*c.destination, npc.destination);
        EXPECT_EQ(npc.moveState, c.armed ? CharacterInfo::Run : CharacterInfo::Still);
        arena.ExpectAtRest();
    }
}

TEST(EngageSteps, WithoutAVisibleEnemyNothingChanges)
{
    for (const std::uint32_t flags : {0u, kFlagAlert | kFlagDisabled, kFlagAlert | kFlagCaptured}) {
        SCOPED_TRACE(flags);
        EngageArena arena({10, 0, 0});
        arena.context->registry.Find(9)->flags = flags;
        NpcRecord& npc = *arena.npc;
        GoalRecord goal;
        EXPECT_FALSE(arena.Controller().EngageEnemy(npc, nullptr));
        EXPECT_FALSE(arena.Controller().CloseOnEnemy(npc, goal));
        EXPECT_EQ(arena.game.SentCount(), 0u);
        EXPECT_EQ(npc.moveState, CharacterInfo::Still);
    }
}

} // namespace
