// The move steps: walks along planned paths, gait changes, call orders, the squad's refresh and
// re-tasking, and the point operations.
#include "ai/behaviour/MoveSteps.h"
#include "ai/AIContext.h"
#include "ai/behaviour/AIController.h"
#include "ai/runtime/AiCodes.h"
#include "ai/runtime/AiVector.h"
#include "tests/ai/DemoNets.h"
#include "tests/ai/support/FakeGame.h"
#include "tests/ai/support/HandNets.h"
#include "tests/support/ExpectVertexNear.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace {

// Two fixtures exercise the movement code against a fake game. MoveSteps runs one step at a time
// on hand-made records and nets, then reads the outcome from three places: the NPC's record, the
// orders the game recorded, and the messages waiting on the context's own queue. DemoWalk lets
// simulated time pass instead: a move order starts a walk, the game reports the arrival, and the
// test sends the next leg until the path runs out. In both, the context is created from the fake
// game's owner, so the game member has to be declared first.
class MoveSteps : public ::testing::Test {
protected:
    AIController& Controller() { return context_->controller; }
    // An NPC the AI drives, known to the game standing at its position in room 7.
    NpcRecord& Driven(std::int32_t id, std::int32_t room, const Vertex3& at)
    {
        // Two rooms are in play: the record gets the room passed in, the game's troop gets 7.
        // Paths are planned in the record's room, which is why the nets of these tests are built
        // in room 1.
        NpcRecord& npc = AddNpc(*context_, id, room, at);
        npc.control = 1;
        game_.AddTroop(id, {7, at, TroopObjInfo::Kind});
        return npc;
    }
    // The ids of the NPCs whose arrival waits on the queue.
    std::set<std::int32_t> Arrivals()
    {
        // Reading is destructive: the queue is popped until it is empty and messages of other
        // types are dropped, so a second call returns nothing. Being a set, the result does not
        // show whether an NPC got one arrival or several.
        std::set<std::int32_t> ids;
        while (AiMessagePtr message = context_->queue.Pop()) {
            if (message->GetType() == ArrivedMessage::Type)
                ids.insert(static_cast<ArrivedMessage&>(*message).characterId);
        }
        return ids;
    }

    FakeGame game_;
    std::unique_ptr<AIContext> context_ = AIContext::Create(game_.Owner(), FakeGame::Table());
};

TEST_F(MoveSteps, PointOperations)
{
    struct Case {
        Vertex3 vector;
        float divisor;
        Vertex3 expected;
    };
    // A divisor of 0 leaves the vector as it was instead of dividing. A negative fraction both
    // flips and enlarges: 1 / -0.5 = -2.
    const Case cases[] = {
        {{2, 4, -6}, 2.0f, {1, 2, -3}},
        {{2, 4, -6}, 0.0f, {2, 4, -6}},
        {{1, 1, 1}, -0.5f, {-2, -2, -2}},
        {{1, 2, 3}, 3.0f, {1.0f / 3.0f, 2.0f / 3.0f, 1.0f}},
    };
    for (const Case& c : cases) {
        Vertex3 vector = c.vector;
        // DivideVector changes its first argument in place and also writes the result to out. The
        // 9s reveal a missing write, above all for divisor 0, where the vector itself does not
        // change.
        Vertex3 out{9, 9, 9};
        DivideVector(vector, out, c.divisor);
        ExpectVertexNear(c.expected, vector);
        ExpectVertexNear(c.expected, out);
    }
    NpcRecord& npc = AddNpc(*context_, 1, 1, {10, 20, 2});
    Vertex3 mid;
    // Each axis is averaged with the NPC's position: (10 + 20) / 2 = 15, (20 + 0) / 2 = 10, (2 +
    // 4) / 2 = 3.
    MidpointOf(npc, 20, 0, 4, mid);
    ExpectVertexNear({15, 10, 3}, mid);
}

TEST_F(MoveSteps, StoreTaskPointTakesTheObjectivesPointOrMidpoint)
{
    // Marks a coordinate as absent. As the first parameter it makes the whole result unset; as the
    // fourth it drops only the second point, so the first is taken as it is and not averaged.
    constexpr std::int32_t None = 32767;
    struct Case {
        const char* what;
        // How many parameters the task counts as in use. It is independent of the values stored:
        // the case with 1 in use still has all three coordinates written, yet yields no point.
        std::int32_t used;
        std::vector<std::int32_t> params;
        Vertex3 expected;
    };
    const Case cases[] = {
        {"one point", 3, {10, 20, 3}, {10, 20, 3}},
        {"too few in use", 1, {10, 20, 3}, kUnsetPoint},
        {"no first point", 3, {None, 20, 3}, kUnsetPoint},
        {"two points: the midpoint", 6, {10, 20, 4, 30, 40, 8}, {20, 30, 6}},
        {"two points whose heights add up to 0 lie on the floor", 6, {10, 20, 4, 30, 40, -4}, {20, 30, 0}},
        {"a second point of 32767 is none", 6, {10, 20, 4, None, 40, 8}, {10, 20, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        context_->registry.Clear();
        NpcRecord& npc = AddNpc(*context_, 1, 1, {0, 0, 0});
        auto objectives = std::make_unique<TaskRecord>(CodeOf(NpcTask::Objectives), 10, c.used, 19);
        for (std::size_t i = 0; i < c.params.size(); ++i)
            objectives->SetParam(static_cast<std::int32_t>(i), c.params[i]);
        // Slot 18, the last of 19, carries the room. It lies beyond the objective's count in use
        // in every case, and is still copied, even when the point comes out unset.
        objectives->SetParam(18, 3);
        npc.taskList.Insert(std::move(objectives));
        // The second argument is the goal. It has to equal the objective's 10, since that is how
        // the two tasks are matched.
        TaskRecord task(CodeOf(NpcTask::Overwatch), 10, 19, 19);
        Vertex3 out{1, 2, 3};
        EXPECT_EQ(&StoreTaskPoint(npc, task, out), &out);
        ExpectVertexNear(c.expected, out);
        EXPECT_EQ(task.GetParam(18), 3) << "the room goes to a task with 18 parameters in use";
    }
    // Without an OBJECTIVES task of the goal nothing is written.
    NpcRecord& npc = *context_->registry.Find(1);
    // Goal 11 has no match in the list left over from the last case. Then out keeps its old value,
    // unlike a matching objective without a usable point, which overwrites out with kUnsetPoint.
    TaskRecord other(CodeOf(NpcTask::Overwatch), 11, 3, 19);
    Vertex3 out{1, 2, 3};
    StoreTaskPoint(npc, other, out);
    ExpectVertexNear({1, 2, 3}, out);
    EXPECT_EQ(other.GetParam(18), 0);
}

TEST_F(MoveSteps, CallOrdersAndGaitChanges)
{
    NpcRecord& npc = Driven(1, 1, {5, 5, 0});
    Controller().QueueCallOrder(npc, 42, {1, 2, 3});
    Controller().QueueCallOrder(npc, 42, {1, 2, 3});
    // Only the point differs here, and the order is still dropped. The one already waiting is not
    // updated either: the order popped below carries the height 3 of the first call.
    Controller().QueueCallOrder(npc, 42, {1, 2, 4});
    EXPECT_EQ(context_->queue.Size(), 1u) << "an equal order waits already, whatever its point";
    Controller().QueueCallOrder(npc, 43, {1, 2, 3});
    EXPECT_EQ(context_->queue.Size(), 2u);
    AiMessagePtr first = context_->queue.Pop();
    ASSERT_EQ(first->GetType(), CallCmdMessage::Type);
    const auto& order = static_cast<const CallCmdMessage&>(*first);
    EXPECT_EQ(order.time, 0);
    EXPECT_EQ(order.source, 10);
    EXPECT_EQ(order.npcId, 42);
    EXPECT_EQ(order.subCode, 5);
    EXPECT_EQ(order.callerId, 1);
    ExpectVertexNear({1, 2, 3}, order.point);

    // The gait has to end up in two places, the NPC's record and the move order sent to the game;
    // both are checked.
    Controller().SetMoveStateAndMove(npc, {30, 0, 0}, 3);
    EXPECT_EQ(npc.moveState, 3);
    std::vector<std::pair<Vertex3, std::int32_t>> moves;
    game_.ForEachSent([&](const CAIMessage& sent) {
        if (sent.GetType() == MoveCmdMessage::Type) {
            const auto& move = static_cast<const MoveCmdMessage&>(sent);
            moves.emplace_back(move.target, move.gait);
        }
    });
    ASSERT_EQ(moves.size(), 1u);
    ExpectVertexNear({30, 0, 0}, moves[0].first);
    EXPECT_EQ(moves[0].second, 3);
}

TEST_F(MoveSteps, SquadStepsReachTheRightMembers)
{
    // 1 is the NPC: team 50, squad 1, goal 10, task 15. The others differ in one field each.
    struct Member {
        std::int32_t id;
        std::uint8_t squad;
        std::int32_t goal;
        std::int32_t task;
        std::uint32_t flags;
    };
    // What each step selects, NPC 1 itself aside: the refresh goes by squad and task and ignores
    // the goal, so 2 and 3 match. The task sync goes by squad and goal and picks those on another
    // task, so only 5 matches. Member 4 fails on the squad, 6 on being disabled, and 7 on both
    // goal and task.
    const Member members[] = {
        {1, 1, 10, 15, 0},
        {2, 1, 10, 15, kFlagCovering | kFlagOverwatchBound},
        {3, 1, 11, 15, kFlagCovering},
        {4, 2, 10, 15, 0},
        {5, 1, 10, 29, kFlagOverwatchBound},
        {6, 1, 10, 15, kFlagDisabled},
        {7, 1, 11, 3, 0},
    };
    // Each step changes tasks, flags or distances, so the squad is rebuilt before each one. The
    // queue is drained too, or arrivals from one step would count for the next. The records are
    // replaced, so callers must use the pointer returned here and not an earlier one.
    const auto setUp = [&] {
        context_->registry.Clear();
        while (context_->queue.Pop()) { }
        for (const Member& m : members) {
            NpcRecord& npc = Driven(m.id, 1, {static_cast<float>(m.id), 0, 0});
            npc.squadId = m.squad;
            npc.goal = m.goal;
            npc.task = m.task;
            npc.flags = m.flags;
            // Non-zero starting values, so that a reset to 0 can be told from a field nobody
            // touched.
            npc.moveProgress = 9;
            npc.pathValues = {3, 40};
        }
        return context_->registry.Find(1);
    };

    Controller().RefreshTaskSquadmates(*setUp());
    EXPECT_EQ(Arrivals(), (std::set<std::int32_t>{2, 3}));

    NpcRecord* npc = setUp();
    Controller().SyncSquadTask(*npc);
    EXPECT_EQ(Arrivals(), (std::set<std::int32_t>{5}));
    EXPECT_EQ(context_->registry.Find(5)->task, 15);
    EXPECT_EQ(context_->registry.Find(7)->task, 3);

    npc = setUp();
    Controller().ClearSquadRoleMarks(*npc);
    // The marks go from every squadmate on the goal, but an arrival is queued only for 2, the
    // other covering one. Member 5 loses its mark without one.
    EXPECT_EQ(Arrivals(), (std::set<std::int32_t>{2}));
    for (const std::int32_t id : {1, 2, 5})
        EXPECT_EQ(context_->registry.Find(id)->flags & (kFlagCovering | kFlagOverwatchBound), 0u) << id;
    EXPECT_EQ(context_->registry.Find(3)->flags, kFlagCovering) << "another goal keeps its marks";
    // Overwatch (15) and capture (29) members forget their distances.
    EXPECT_EQ(context_->registry.Find(1)->moveProgress, 0);
    EXPECT_EQ(context_->registry.Find(5)->pathValues, (std::array<std::int32_t, 2>{}));
    EXPECT_EQ(context_->registry.Find(4)->moveProgress, 9);

    // Without another covering member nothing changes.
    npc = setUp();
    // Member 3 is still covering at this point, but for goal 11, so it does not count and the step
    // leaves everything alone.
    context_->registry.Find(2)->flags = kFlagOverwatchBound;
    Controller().ClearSquadRoleMarks(*npc);
    EXPECT_TRUE(Arrivals().empty());
    EXPECT_EQ(context_->registry.Find(2)->flags, kFlagOverwatchBound);
    EXPECT_EQ(game_.Snapshots().live.load(), 0);
}

TEST_F(MoveSteps, PointTowardNearestNode)
{
    // Room 1: A (0,0) - B (10,0) - C (20,0) - T (40,0), and D (20,20) linked to nothing reachable.
    HandNets nets(game_);
    NavNode& a = nets.Node(1, {0, 0, 0});
    NavNode& b = nets.Node(1, {10, 0, 0});
    NavNode& c = nets.Node(1, {20, 0, 0});
    NavNode& t = nets.Node(1, {40, 0, 0});
    nets.Chain({&a, &b, &c, &t});
    NavNode& d = nets.Node(1, {20, 20, 0});
    NavNode& e = nets.Node(1, {30, 20, 0});
    NavNode& f = nets.Node(1, {25, 30, 0});
    // Naming D again at the end closes D, E and F into a ring of their own, with no link to the
    // row from A to T.
    nets.Chain({&d, &e, &f, &d});
    game_.GuardNets();
    struct Case {
        const char* what;
        Vertex3 from;
        Vertex3 target;
        Vertex3 expected;
    };
    // The expected points follow the node nearest the middle of the line to the target. From (0,
    // 0) to (40, 0) the middle is (20, 0), node C. From (10, 0) to (10, 2) it is (10, 1), nearest
    // to B, where the NPC already stands. From (0, 0) to (40, 40) it is (20, 20), node D, which no
    // path reaches. Whenever the node is of no use, the NPC's own position comes back.
    const Case cases[] = {
        {"the node halfway", {0, 0, 0}, {40, 0, 0}, {20, 0, 0}},
        {"the nearest node is the target itself", {40, 0, 0}, {20, 0, 0}, {40, 0, 0}},
        {"the nearest node is where it stands", {10, 0, 0}, {10, 2, 0}, {10, 0, 0}},
        {"an unreachable node", {0, 0, 0}, {40, 40, 0}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        context_->registry.Clear();
        NpcRecord& npc = AddNpc(*context_, 1, 1, c.from);
        // Prefilled with 7s, so the fallback cases prove that the NPC's position is really written
        // and out is not just left alone.
        Vertex3 out{7, 7, 7};
        Controller().PointTowardNearestNode(npc, c.target.x, c.target.y, c.target.z, out);
        ExpectVertexNear(c.expected, out);
    }
    EXPECT_TRUE(SlotsAtRest(game_.Room(1)));
    EXPECT_EQ(game_.PlacedCount(), game_.DeletedCount());
}

TEST_F(MoveSteps, MoveNpcToWalksTheFirstLegOfItsPath)
{
    // Room 1: (0, 0) - (10, 0) - (20, 0) - (30, 0).
    HandNets nets(game_);
    nets.Chain(
        {&nets.Node(1, {0, 0, 0}), &nets.Node(1, {10, 0, 0}), &nets.Node(1, {20, 0, 0}), &nets.Node(1, {30, 0, 0})});
    game_.GuardNets();
    struct Case {
        const char* what;
        Vertex3 to;
        std::int32_t stance;
        float radius;
        std::vector<std::int32_t> sent;
        Vertex3 waypoint;
    };
    // In sent, 104 is the stance order and 100 the move, and the stance has to go first. The
    // radius decides which path points are skipped as already reached: with 2 only the start is,
    // so the walk begins at (10, 0). With 44 even (20, 0) lies inside the body, and the last point
    // is taken so that there is still somewhere to go.
    const Case cases[] = {
        {"the first path point, with the stance", {30, 0, 0}, 2, 2, {104, 100}, {10, 0, 0}},
        {"the stance it has: only the move", {30, 0, 0}, 1, 2, {100}, {10, 0, 0}},
        {"no path: nothing sent", {100, 100, 0}, 1, 2, {}, kUnsetPoint},
        {"every path point in its body: the last one", {20, 0, 0}, 1, 44, {100}, {20, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        context_->registry.Clear();
        const std::size_t sentBefore = game_.SentCount();
        NpcRecord& npc = Driven(1, 1, {0, 0, 0});
        npc.radius = c.radius;
        Controller().MoveNpcTo(npc, c.to, c.stance);
        // Destination and far target are written even when no path is found; only the waypoint
        // then stays unset.
        ExpectVertexNear(c.to, npc.destination);
        ExpectVertexNear({0, 0, 0}, npc.farTarget);
        const std::vector<std::int32_t> types = game_.SentTypes();
        // The game's record is not cleared between cases, so only the types added since sentBefore
        // belong to this one.
        EXPECT_EQ(std::vector<std::int32_t>(types.begin() + static_cast<std::ptrdiff_t>(sentBefore), types.end()),
                  c.sent);
        ExpectVertexNear(c.waypoint, npc.waypoint);
        // Without a move of its own, this case would find the previous case's order in the search
        // below.
        if (c.sent.empty())
            continue;
        // The facing is the plain difference to the waypoint, not scaled to length 1: (10, 0, 0)
        // for the first case.
        ExpectVertexNear(c.waypoint - npc.position, npc.facing);
        ExpectVertexNear(npc.position, npc.legStart);
        EXPECT_EQ(npc.moveProgress, 0);
        EXPECT_EQ(npc.stance, c.stance);
        Vertex3 target;
        // This runs over the whole history and overwrites target each time, so the last move
        // order, the one of this case, remains.
        game_.ForEachSent([&](const CAIMessage& sent) {
            if (sent.GetType() == MoveCmdMessage::Type)
                target = static_cast<const MoveCmdMessage&>(sent).target;
        });
        ExpectVertexNear(c.waypoint, target);
    }
    EXPECT_TRUE(SlotsAtRest(game_.Room(1)));
    EXPECT_EQ(game_.PlacedCount(), game_.DeletedCount());
    EXPECT_EQ(game_.Snapshots().live.load(), 0);
}

// The demo level's nets with the fake game's autopilot: a move order walks the troop at 8 units a
// second and the game reports its arrival; the test stands in for the arrival handling, taking the
// next point of the path at each arrival.
class DemoWalk : public ::testing::Test {
protected:
    static constexpr std::int32_t Hall = 1;
    static constexpr std::int32_t Corridor = 2;
    static constexpr std::int32_t Office = 3;

    void SetUp() override
    {
        nets_.LendTo(game_);
        // Spots off the nodes join the net as the game's placed nodes do.
        for (std::int32_t room = Hall; room <= Office; ++room)
            game_.SetFloors(room, {0.0f}, 12.0f);
        game_.SetAutopilot(8.0f);
        // Arrivals are only counted here and never reach the AI's own receiver, so WalkTo has to
        // update the record itself.
        game_.SetAiReceiver([this](AiMessagePtr message) {
            if (message->GetType() == ArrivedMessage::Type)
                ++arrivals_;
        });
    }
    // Walks the NPC to the point of its room along its path, one arrival a leg; the time taken.
    std::int32_t WalkTo(NpcRecord& npc, const Vertex3& point)
    {
        const std::int32_t start = game_.Clock();
        context_->controller.MoveNpcTo(npc, point, npc.stance);
        EXPECT_FALSE(npc.path.empty()) << "a path to " << point;
        // The limit turns a lost arrival into a failure instead of an endless loop: 10000 ticks of
        // 100 ms are 1000 seconds, or 8000 units at this speed.
        for (int tick = 0; tick < 10000; ++tick) {
            // Must be read before the clock moves, because the arrival is reported while it
            // advances.
            const int before = arrivals_;
            game_.AdvanceClock(100);
            if (arrivals_ == before)
                continue;
            // The arrival as the receiver applies it.
            const FakeGame::Troop at = game_.TroopState(npc.characterId);
            // The record learns its new place only here. Copying the room as well is what carries
            // the NPC into the next room once the game has moved the troop through a doorway.
            npc.position = at.position;
            npc.room = at.room;
            const std::optional<Vertex3> next = npc.NextPathPoint();
            if (!next)
                return game_.Clock() - start;
            npc.waypoint = *next;
            // Only the next leg is ordered. Calling MoveNpcTo again would plan a new path instead
            // of using up the one under way.
            context_->receiver.SendMoveCommand(npc, *next);
        }
        ADD_FAILURE() << "never arrived";
        return 0;
    }

    // Travels room by room: the route's next doorway (StepTowardRoom), walked to and crossed into
    // the partner's room, then the point itself. The rooms passed, the last one included.
    std::vector<std::int32_t> Travel(NpcRecord& npc, std::int32_t room, const Vertex3& point)
    {
        std::vector<std::int32_t> rooms{npc.room};
        for (int leg = 0; leg < 5 && npc.room != room; ++leg) {
            // Goes in as the final point and comes back as the doorway to walk to first.
            Vertex3 toward = point;
            context_->receiver.StepTowardRoom(npc, room, toward, 0);
            // Copied now because WalkTo moves the NPC. The time check below needs the start: 16
            // units take at least 2000 ms, with one tick of 100 ms allowed for rounding.
            const Vertex3 from = npc.position;
            const std::int32_t took = WalkTo(npc, toward);
            // At 8 units a second: never faster than the straight line.
            EXPECT_GE(took + 100, static_cast<std::int32_t>(Distance(from, toward) / 8.0f * 1000.0f));
            const FakeGame::Troop at = game_.TroopState(npc.characterId);
            ExpectVertexNear(toward, at.position, 1e-3f);
            // The troop did not change rooms, so further legs would repeat the same walk. The list
            // stays short and the caller's comparison fails.
            if (at.room == rooms.back())
                break;
            // Through the doorway the walk goes on from the partner node, in the next room's net.
            for (const auto& node : nets_.Net(rooms.back()).portalNodes) {
                const auto& door = static_cast<const NavPortalNode&>(*node);
                // Exact comparison of the positions picks the doorway just reached. The search
                // uses the net of the room being left, so the new room may be added to the list
                // only after this loop. Only the record jumps to the partner; the game's troop
                // stays where it is.
                if (door.position == toward && door.partner)
                    npc.position = door.partner->position;
            }
            rooms.push_back(at.room);
        }
        WalkTo(npc, point);
        ExpectVertexNear(point, game_.TroopState(npc.characterId).position, 1e-3f);
        return rooms;
    }
    void ExpectCleanEnd()
    {
        for (std::int32_t room = Hall; room <= Office; ++room)
            EXPECT_TRUE(SlotsAtRest(nets_.Net(room))) << "room " << room;
        EXPECT_EQ(game_.PlacedCount(), game_.DeletedCount());
        EXPECT_EQ(game_.DoubleDeletions(), 0);
        EXPECT_EQ(game_.Snapshots().live.load(), 0);
    }
    // Unlike Driven, record and game agree on the room here, as WalkTo copies the game's room back
    // into the record.
    NpcRecord& Troop(const Vertex3& at, std::int32_t room)
    {
        NpcRecord& npc = AddNpc(*context_, 1, room, at);
        npc.control = 1;
        game_.AddTroop(1, {room, at, TroopObjInfo::Kind});
        return npc;
    }

    // The order of these members matters: the nets are built from the directory's path and lent to
    // the game, and the context is created from the game. Destruction runs in reverse, so whatever
    // is borrowed outlives its borrower.
    TempDir dir_;
    DemoNets nets_{dir_.Path().string()};
    FakeGame game_;
    std::unique_ptr<AIContext> context_ = AIContext::Create(game_.Owner(), FakeGame::Table());
    int arrivals_ = 0;
};

TEST_F(DemoWalk, FromTheHallThroughTheCorridorToTheOffice)
{
    NpcRecord& npc = Troop({17.5f, 17.5f, 0}, Hall);
    EXPECT_EQ(Travel(npc, Office, {90.5f, 15.5f, 0}), (std::vector<std::int32_t>{Hall, Corridor, Office}));
    EXPECT_EQ(npc.room, Office);
    // Two doorways and the final point make three walks, so three arrivals would do if each were a
    // single straight leg. More than 4 shows that points in between were visited.
    EXPECT_GT(arrivals_, 4) << "the legs are walked point by point";
    ExpectCleanEnd();
}

TEST_F(DemoWalk, FromTheCorridorsMiddleToTheHall)
{
    // One doorway lies on this route, so Travel makes one crossing and then the final walk, and
    // lists two rooms.
    NpcRecord& npc = Troop({60, 16, 0}, Corridor);
    EXPECT_EQ(Travel(npc, Hall, {17.5f, 17.5f, 0}), (std::vector<std::int32_t>{Corridor, Hall}));
    ExpectCleanEnd();
}

} // namespace
