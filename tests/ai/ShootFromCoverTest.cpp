// Shoot-from-cover: the stance by the way's length, exposure and health; a pending callback that
// holds the run; the hand-over to the goal's strafing, bounding or running task; the walk to the
// objective area; the goal's advance once it is done.
#include "ai/AIContext.h"
#include "ai/behaviour/AIController.h"
#include "ai/runtime/AiCodes.h"
#include "ai/runtime/GoalTable.h"
#include "tests/ai/DemoNets.h"
#include "tests/ai/support/FakeGame.h"
#include "tests/ai/support/HandNets.h"
#include "tests/ai/support/QueuedOrders.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr std::int32_t ShooterGoal = 600;
constexpr std::int32_t ShooterNextGoal = 601;
constexpr std::int32_t ShooterEnemy = 9;
// Rooms 5, 6 and 7 each hold a net on which the way from (0, 0, 0) to the cover spot (0, 10, 0)
// has 1, 2 or 3 path points; room 8 has no nodes.
constexpr std::int32_t NoNodesRoom = 8;
const Vertex3 ShooterStart{0, 0, 0};
const Vertex3 CoverAt{0, 10, 0};

// Gives room 5 for one point, 6 for two and 7 for three. Only 1 to 3 are meaningful: 4 would give
// the room without nodes.
std::int32_t RoomWithWayOf(std::size_t points)
{
    return 4 + static_cast<std::int32_t>(points);
}

// What was read from each message of that type sent so far, in order.
template <class Message, class Read> auto ShooterSent(const FakeGame& game, Read read)
{
    // The element type is whatever the reader returns for a message; the expression in decltype is
    // not evaluated, so no message is built here.
    std::vector<decltype(read(std::declval<const Message&>()))> seen;
    game.ForEachSent([&](const CAIMessage& message) {
        // The type is compared before the cast, as the cast itself checks nothing.
        if (message.GetType() == Message::Type)
            seen.push_back(read(static_cast<const Message&>(message)));
    });
    return seen;
}

// The NPC's stance orders and its moves as (target, gait).
struct ShooterOrders {
    explicit ShooterOrders(const FakeGame& game)
        : stances(ShooterSent<StanceCmdMessage>(game, [](const StanceCmdMessage& m) { return m.stance; })),
          moves(ShooterSent<MoveCmdMessage>(game,
                                            [](const MoveCmdMessage& m) { return std::make_pair(m.target, m.gait); }))
    {
    }
    std::vector<std::int32_t> stances;
    std::vector<std::pair<Vertex3, std::int32_t>> moves;
};

class ShootFromCoverTest : public ThreeRoomsTest {
protected:
    void SetUp() override
    {
        // From N at the start, the direct link to the cover spot C is long where a way round
        // through A (and B) is wanted; A is where the NPC's last leg started, so the cover search
        // passes it over.
        for (const std::size_t points : {1u, 2u, 3u}) {
            const std::int32_t room = RoomWithWayOf(points);
            NavNode& n = nets_.Node(room, ShooterStart);
            NavNode& c = nets_.Node(room, CoverAt);
            NavNode& a = nets_.Node(room, legStart_);
            nets_.Link(n, c, points == 1 ? 0.0f : 1000.0f);
            nets_.Link(n, a);
            // The start is not counted as a path point: N-A-C has the two points A and C, and
            // N-A-B-C has three.
            if (points == 2) {
                nets_.Link(a, c);
            } else if (points == 3) {
                NavNode& b = nets_.Node(room, {10, 10, 0});
                nets_.Chain({&a, &b, &c});
            }
        }
        AddGoal(ShooterGoal, NpcGoal::Defend, 0);
    }

    AIController& Controller() { return context_->controller; }

    // An entry under the same id is removed first, so a test can replace the goal that SetUp added
    // with one of another kind or with a follow-on. A linked id of 0 means no follow-on.
    void AddGoal(std::int32_t id, NpcGoal code, std::int32_t linked)
    {
        context_->goals.Remove(id);
        context_->goals.AddGoal(50, id, static_cast<std::uint8_t>(CodeOf(code)), linked);
    }
    GoalRecord& Goal() { return *context_->goals.Find(ShooterGoal); }

    // Sets up both sides of the NPC: the troop as the game knows it, standing still at stance 1,
    // and the registry record that the controller works on. The task goes into the record's
    // current task and also into its task list, where Run looks it up.
    NpcRecord& Shooter(std::int32_t room, const Vertex3& at = ShooterStart)
    {
        FakeGame::Troop troop(room, at, TroopObjInfo::Kind);
        troop.character.stance = 1;
        troop.character.moveCode = CharacterInfo::Still;
        game_.AddTroop(1, troop);
        NpcRecord& npc = AddNpc(*context_, 1, room, at);
        npc.control = 1;
        // This makes A the start of the last leg, so the cover search skips it and settles on C.
        npc.legStart = legStart_;
        npc.goal = ShooterGoal;
        npc.task = CodeOf(NpcTask::ShootCover);
        GiveTask(npc, NpcTask::ShootCover);
        return npc;
    }
    void GiveTask(NpcRecord& npc, NpcTask task)
    {
        npc.taskList.Insert(std::make_unique<TaskRecord>(CodeOf(task), ShooterGoal, 0, 20));
    }
    // An enemy far off in the room; alerted or not, and seeing the shooter or not.
    NpcRecord& Enemy(std::int32_t room, bool alerted, bool sees)
    {
        NpcRecord& enemy = AddNpc(*context_, ShooterEnemy, room, {200, 200, 0});
        enemy.teamId = 100;
        enemy.control = 1;
        if (alerted)
            enemy.flags |= kFlagAlert;
        // Set on each call, false included, because visibility is kept by the game and Reset does
        // not clear it. The first id is the one who sees.
        game_.SetVisible(ShooterEnemy, 1, sees);
        return enemy;
    }
    // A whole room as the goal's objective area.
    void WholeRoomObjective(NpcRecord& npc, std::int32_t room)
    {
        // Parameter 8 set to 1 marks the area as a whole room, and parameter 18 names that room.
        auto objectives = std::make_unique<TaskRecord>(CodeOf(NpcTask::Objectives), ShooterGoal, 1, 20);
        objectives->SetParam(8, 1);
        objectives->SetParam(18, room);
        npc.taskList.Insert(std::move(objectives));
    }
    // Calls the routine directly, without the task runner. Both the goal and the ShootCover record
    // must exist, since the results of the lookups are dereferenced unchecked; Shooter provides
    // the record.
    void Run(NpcRecord& npc)
    {
        Controller().RunShootCover(npc, Goal(), *npc.taskList.Find(ShooterGoal, CodeOf(NpcTask::ShootCover)));
    }
    // Clears records and queued messages only. Messages already sent, visibility and goals
    // survive, so cases compare with counts taken before their run.
    void Reset()
    {
        context_->registry.Clear();
        context_->queue.Clear();
    }

    const Vertex3 legStart_{10, 0, 0};
};

TEST_F(ShootFromCoverTest, TheStanceFollowsTheWaysLengthExposureAndHealth)
{
    struct Case {
        std::size_t points;
        bool exposed;
        std::uint8_t health;
        std::int32_t stance;
    };
    // When unseen, a way of one or two points gives stance 2 and one of three gives stance 1,
    // whatever the health: 50 changes nothing. When seen, health below 90 gives stance 3 for any
    // length, so 90 still follows the length rule and 89 does not.
    const Case cases[] = {
        {1, false, 100, 2}, {2, false, 100, 2}, {3, false, 100, 1}, {2, false, 50, 2},
        {3, true, 90, 1},   {2, true, 90, 2},   {3, true, 89, 3},   {1, true, 89, 3},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.points << " points, exposed " << k.exposed << ", health "
                                        << int(k.health));
        Reset();
        const std::int32_t room = RoomWithWayOf(k.points);
        NpcRecord& npc = Shooter(room);
        npc.health = k.health;
        Enemy(room, true, k.exposed);
        // The game keeps the messages of earlier cases, so the counts taken here mark where this
        // case begins.
        const std::size_t stancesBefore = ShooterOrders(game_).stances.size();
        const std::size_t movesBefore = ShooterOrders(game_).moves.size();
        Run(npc);

        EXPECT_EQ((npc.flags & kFlagInView) != 0, k.exposed);
        EXPECT_EQ(npc.destination, CoverAt);
        EXPECT_EQ(npc.path.size(), k.points);
        EXPECT_EQ(npc.stance, k.stance);
        const ShooterOrders orders = ShooterOrders(game_);
        const std::vector<std::int32_t> stances(orders.stances.begin() + static_cast<std::ptrdiff_t>(stancesBefore),
                                                orders.stances.end());
        // The troop starts at stance 1, so no order is expected when that is also the result; any
        // other stance is ordered exactly once.
        EXPECT_EQ(stances, k.stance == 1 ? std::vector<std::int32_t>{} : std::vector<std::int32_t>{k.stance});
        // On at a run to the way's first point.
        ASSERT_EQ(orders.moves.size(), movesBefore + 1);
        EXPECT_EQ(orders.moves.back().first, npc.path.front());
        EXPECT_EQ(orders.moves.back().second, 4);
        EXPECT_EQ(npc.waypoint, npc.path.front());
        EXPECT_EQ(npc.farTarget, ShooterStart);
    }
    ExpectCleanEnd(game_, *context_, 7);
}

TEST_F(ShootFromCoverTest, OnItsWayToTheSameSpotItGoesOnAlongThePathWithoutPlanning)
{
    NpcRecord& npc = Shooter(RoomWithWayOf(3));
    Enemy(npc.room, true, false);
    // A way the planner would not make: it is kept.
    npc.destination = CoverAt;
    // The point (5, 5, 0) is not a node of the room, so a newly planned path could not contain it
    // and its survival shows that nothing was planned again.
    npc.SetPath({{5, 5, 0}, CoverAt});
    Run(npc);

    const ShooterOrders orders = ShooterOrders(game_);
    // A newly planned way of two points would have brought stance 2, so the missing order also
    // shows that the stance is left alone while the path is kept.
    EXPECT_TRUE(orders.stances.empty());
    ASSERT_EQ(orders.moves.size(), 1u);
    EXPECT_EQ(orders.moves[0], std::make_pair(Vertex3{5, 5, 0}, 4));
    EXPECT_EQ(npc.path.size(), 2u);
    EXPECT_EQ(npc.waypoint, (Vertex3{5, 5, 0}));
    EXPECT_EQ(npc.facing, (Vertex3{5, 5, 0}));
}

TEST_F(ShootFromCoverTest, APendingCallbackInTheFutureHoldsTheRun)
{
    struct Case {
        std::int32_t wakeAfterClock;
        bool moves;
    };
    // With the clock at 5000, a wake time of 5001 holds the run, while 5000 and 4999 let it go on:
    // only a time strictly ahead of the clock counts as pending.
    const Case cases[] = {{1, false}, {0, true}, {-1, true}};
    game_.SetClock(5000);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.wakeAfterClock);
        Reset();
        NpcRecord& npc = Shooter(RoomWithWayOf(2));
        Enemy(npc.room, true, false);
        npc.wakeTime = 5000 + k.wakeAfterClock;
        const std::size_t sent = game_.SentCount();
        Run(npc);
        EXPECT_EQ(game_.SentCount() > sent, k.moves);
        // A held run neither sends anything nor plans a path.
        EXPECT_EQ(npc.path.empty(), !k.moves);
    }
}

TEST_F(ShootFromCoverTest, WithNothingToFightItHandsOverToStrafingBoundingOrRunning)
{
    struct Case {
        std::string name;
        std::vector<NpcTask> tasks;
        bool allStances;
        bool exposed;
        // The task the NPC is handed to; ShootCover for none.
        NpcTask next;
    };
    // Strafing wins whenever the goal has it. Otherwise the receiver's all-stances setting decides
    // between bounding and running, and the one not chosen is no fallback: if the goal lacks the
    // chosen task, the NPC stays on ShootCover.
    const Case cases[] = {
        {"strafing first",
         {NpcTask::CircleStrafe, NpcTask::Bounding, NpcTask::MoveRun},
         true,
         false,
         NpcTask::CircleStrafe},
        {"bounding with every stance", {NpcTask::Bounding, NpcTask::MoveRun}, true, false, NpcTask::Bounding},
        {"running without", {NpcTask::Bounding, NpcTask::MoveRun}, false, false, NpcTask::MoveRun},
        {"running is not bounding", {NpcTask::MoveRun}, true, false, NpcTask::ShootCover},
        {"bounding is not running", {NpcTask::Bounding}, false, false, NpcTask::ShootCover},
        {"seen: it kneels first", {NpcTask::CircleStrafe}, true, true, NpcTask::CircleStrafe},
    };
    std::vector<std::int32_t> ran;
    // The three routines are replaced by recorders that note the code of the task they were given,
    // so the hand-over is seen without the routines' own effects. They hold a reference to the
    // local list and must not run after this test has ended.
    for (const Routine routine : {Routine::CircleStrafe, Routine::Bounding, Routine::MoveWithStance}) {
        Controller().SetRoutine(routine,
                                [&ran](NpcRecord&, GoalRecord&, TaskRecord& task) { ran.push_back(task.code); });
    }
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Reset();
        ran.clear();
        context_->receiver.sendAllStances = k.allStances;
        // The room has no nodes, so no cover spot can be found there.
        NpcRecord& npc = Shooter(NoNodesRoom);
        for (const NpcTask task : k.tasks)
            GiveTask(npc, task);
        // An enemy in the room that is not alerted: nothing to fight.
        Enemy(NoNodesRoom, false, k.exposed);
        const std::size_t stancesBefore = ShooterOrders(game_).stances.size();
        Run(npc);

        EXPECT_EQ(npc.task, CodeOf(k.next));
        // The routine of the new task must run exactly once within the same call, not merely be
        // set for a later one.
        EXPECT_EQ(ran,
                  k.next == NpcTask::ShootCover ? std::vector<std::int32_t>{}
                                                : std::vector<std::int32_t>{CodeOf(k.next)});
        const std::vector<std::int32_t> stances = ShooterOrders(game_).stances;
        // Being seen adds one order for stance 2 before the hand-over; unseen, no stance order is
        // sent.
        EXPECT_EQ(stances.size() - stancesBefore, k.exposed ? 1u : 0u);
        if (k.exposed) {
            EXPECT_EQ(stances.back(), 2);
        }
    }
}

// The shooter has no enemy and no other task here. It either sends a move or has its arrival
// queued, never both and never neither, which keeps it from standing idle without a further event.
TEST_F(ShootFromCoverTest, WithNoTaskToHandOverToItWalksToItsAreaOrIsRefreshed)
{
    struct Case {
        std::string name;
        std::int32_t room;
        // The objective: a whole room, or none.
        std::optional<std::int32_t> wholeRoom;
        bool moves;
    };
    const Case cases[] = {
        // In its area with no point: an area at (0, 0, 0) names no spot.
        {"in a whole-room area", RoomWithWayOf(3), RoomWithWayOf(3), false},
        // Toward the area's room: nothing leads there from here.
        {"a room without a way", RoomWithWayOf(3), RoomWithWayOf(2), false},
        {"no area: cover near it", RoomWithWayOf(3), std::nullopt, true},
        {"no area and no cover", NoNodesRoom, std::nullopt, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Reset();
        NpcRecord& npc = Shooter(k.room);
        if (k.wholeRoom)
            WholeRoomObjective(npc, *k.wholeRoom);
        const std::size_t sent = game_.SentCount();
        Run(npc);

        const ShooterOrders orders = ShooterOrders(game_);
        EXPECT_EQ(game_.SentCount() > sent, k.moves);
        if (k.moves) {
            // Standing, to a node linked to the one it stands on.
            EXPECT_TRUE(orders.stances.empty());
            // Both C and A are linked to the start node, and either is accepted.
            EXPECT_TRUE(npc.destination == CoverAt || npc.destination == legStart_) << npc.destination;
        }
        // Not moved: refreshed, its arrival queued.
        const ArrivedMessage arrival(0, 1, {});
        // Reset emptied the queue before this case, so an arrival found here comes from this run.
        EXPECT_EQ(context_->queue.HasEquivalent(arrival), !k.moves);
    }
    ExpectCleanEnd(game_, *context_, 8);
}

TEST_F(ShootFromCoverTest, ADoneGoalWithAFollowOnAdvancesInsteadOfFighting)
{
    struct Case {
        std::string name;
        NpcGoal goal;
        bool linked;
        bool liveTarget;
        // The objective: the whole room the NPC is in (clear), or none (never clear).
        bool wholeRoom;
        bool advances;
    };
    // The two destroy goals are done when no target is left, and the defend goal when its area is
    // clear. Being done is not enough: without a linked goal the NPC stays and fights.
    const Case cases[] = {
        {"seek and destroy, no target left", NpcGoal::SeekDestroy, true, false, false, true},
        {"destroy, no target left", NpcGoal::Destroy, true, false, false, true},
        {"seek and destroy, a target left", NpcGoal::SeekDestroy, true, true, false, false},
        {"defend, the area clear", NpcGoal::Defend, true, false, true, true},
        {"defend, no area", NpcGoal::Defend, true, false, false, false},
        {"defend without a follow-on", NpcGoal::Defend, false, false, true, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Reset();
        // Only the id of the follow-on is set. No goal with that id is added, as the test looks
        // just at the queued order that names it.
        AddGoal(ShooterGoal, k.goal, k.linked ? ShooterNextGoal : 0);
        NpcRecord& npc = Shooter(RoomWithWayOf(2));
        // An alerted enemy is present in each case, so a run that does not advance has something
        // to fight and must send messages.
        Enemy(npc.room, true, false);
        if (k.wholeRoom)
            WholeRoomObjective(npc, npc.room);
        if (k.liveTarget) {
            npc.taskList.Insert(std::make_unique<TaskRecord>(CodeOf(NpcTask::Targets), ShooterGoal, 1, 20));
            // The target counts as left because its number 77 in the Targets task matches the
            // object number given to the enemy below.
            npc.taskList.Find(ShooterGoal, CodeOf(NpcTask::Targets))->SetParam(0, 77);
            context_->registry.Find(ShooterEnemy)->objectNumber = 77;
        }
        const std::size_t sent = game_.SentCount();
        Run(npc);

        const auto orders = TakeQueuedOrders(*context_);
        const std::vector<std::pair<std::int32_t, std::int32_t>> advance{{ShooterNextGoal, 7}};
        // Compared as a truth value: an advancing case must queue exactly this one order, while
        // the others only have to differ from it.
        EXPECT_EQ(orders == advance, k.advances);
        // Advancing, it does not fight on.
        EXPECT_EQ(game_.SentCount() == sent, k.advances);
    }
}

TEST_F(ShootFromCoverTest, ThePlayersRecordIsLeftAlone)
{
    NpcRecord& npc = Shooter(RoomWithWayOf(2));
    // Control 0 marks the player's record. The alerted enemy that sees it would make an NPC act,
    // so the unchanged flags, destination and message count come from this value alone.
    npc.control = 0;
    Enemy(npc.room, true, true);
    Run(npc);
    EXPECT_EQ(game_.SentCount(), 0u);
    EXPECT_EQ(npc.flags & kFlagInView, 0u);
    EXPECT_EQ(npc.destination, kUnsetPoint);
}

const Vertex3 HallShooterAt{21, 8, 0};
const Vertex3 HallEnemyAt{35, 15, 0};

// A member of the demo squad, armed, in the hall with an alerted enemy that it sees and that sees
// it, run through the task runner as the controller's own table has it.
class ShootFromCoverOnTheDemoHall : public ::testing::Test {
protected:
    void SetUp() override
    {
        nets_.LendTo(game_);
        for (std::int32_t room = DemoNets::Hall; room <= DemoNets::Office; ++room)
            game_.SetFloors(room, {0}, 12);
        context_->goals.AddGoal(50, ShooterGoal, static_cast<std::uint8_t>(CodeOf(NpcGoal::Escort)), 0);
        // The task goes into the context's list, not the NPC's. SetGoalTask below gives the NPC
        // its own record, so it has to come after this insert and after the NPC's goal and task
        // are set.
        context_->tasks.Insert(std::make_unique<TaskRecord>(CodeOf(NpcTask::ShootCover), ShooterGoal, 0, 20));
        FakeGame::Troop troop(DemoNets::Hall, HallShooterAt, TroopObjInfo::Kind);
        troop.character.stance = 2;
        troop.character.moveCode = CharacterInfo::Still;
        game_.AddTroop(1, troop);
        NpcRecord& npc = AddNpc(*context_, 1, DemoNets::Hall, HallShooterAt);
        npc.control = 1;
        npc.goal = ShooterGoal;
        npc.task = CodeOf(NpcTask::ShootCover);
        npc.weapons = {{1, 60, 100}};
        npc.currentWeapon = 1;
        context_->controller.SetGoalTask(npc, false);
        NpcRecord& enemy = AddNpc(*context_, ShooterEnemy, DemoNets::Hall, HallEnemyAt);
        enemy.teamId = 100;
        enemy.control = 1;
        enemy.flags |= kFlagAlert;
        game_.AddTroop(ShooterEnemy, FakeGame::Troop(DemoNets::Hall, HallEnemyAt, TroopObjInfo::Kind));
        // Sight is set for each direction separately: the first lets the NPC shoot at the enemy,
        // and the second makes it count as being in view.
        game_.SetVisible(1, ShooterEnemy, true);
        game_.SetVisible(ShooterEnemy, 1, true);
    }

    // The order of these members matters: the nets are built in the directory and the context is
    // created from the game. Destruction runs in reverse, so the context goes before the game and
    // the directory goes last.
    TempDir dir_;
    DemoNets nets_{dir_.Path().string()};
    FakeGame game_;
    std::unique_ptr<AIContext> context_ = AIContext::Create(game_.Owner(), FakeGame::Table());
};

TEST_F(ShootFromCoverOnTheDemoHall, SeenItFiresBackAndRunsToCover)
{
    NpcRecord& npc = *context_->registry.Find(1);
    // Goes through the task runner, so the controller's own routine table must lead from the
    // ShootCover code to the routine. The record is looked up in the NPC's list, where SetGoalTask
    // has put it.
    context_->controller.RunTask(npc, *context_->goals.Find(ShooterGoal),
                                 *npc.taskList.Find(ShooterGoal, CodeOf(NpcTask::ShootCover)));

    const auto shotAt = ShooterSent<ShootCmdMessage>(
        game_, [](const ShootCmdMessage& m) { return std::make_pair(m.npcId, m.targetId); });
    // Stops the test before front() is called on an empty list.
    ASSERT_FALSE(shotAt.empty());
    EXPECT_EQ(shotAt.front(), std::make_pair(1, ShooterEnemy));
    EXPECT_NE(npc.flags & kFlagInView, 0u);
    ASSERT_FALSE(npc.path.empty());
    const ShooterOrders orders(game_);
    ASSERT_EQ(orders.moves.size(), 1u);
    // The single move must lead to the current waypoint at gait 4, the same run as in the
    // hand-built rooms.
    EXPECT_EQ(orders.moves[0], std::make_pair(npc.waypoint, 4));
    // Kneeling already: only a long way stands it up.
    const std::vector<std::int32_t> stances =
        npc.path.size() >= 3 ? std::vector<std::int32_t>{1} : std::vector<std::int32_t>{};
    EXPECT_EQ(orders.stances, stances);
    ExpectCleanEnd(game_, *context_, DemoNets::Rooms);
}

} // namespace
