// The stealth move: one planned hop a run, the stance by exposure and health, the flocking escape,
// the hand-over of a saved linked goal, the fallbacks without a path, and the temporary nodes
// handed back on every way out, over hand-built nets with the fake game.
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
#include <vector>

namespace {

// Steps the stealth move and checks the hop, the stance order or the silence that comes of it. A
// test adds an NPC with its task, usually gives it an area as a second task of the same goal, and
// runs the controller; where several hops are wanted, the test itself puts the troop at its new
// place in the game. Message log and goal last for the whole test, so a loop compares with a count
// or copy taken before the step. The tests end by checking that nothing borrowed from the nets is
// still held.
constexpr std::int32_t StealthGoalId = 60;

// Room 1: a 4 × 4 grid, nodes 10 apart from (0, 0) to (30, 30), where placed nodes join the net.
class StealthMoves : public ::testing::Test {
protected:
    // Members are built in the order of their declaration, so game_ and context_ exist before the
    // grid is made. The goal is added once, so a test that changes it in a loop must reset it for
    // the next case.
    StealthMoves() : grid_(HandNets(game_).Grid(1, 4))
    {
        game_.SetFloors(1, {0.0f}, 12.0f);
        context_->goals.AddGoal(50, StealthGoalId, CodeOf(NpcGoal::Infiltrate), 0);
    }
    AIController& Controller() { return context_->controller; }
    GoalRecord& Goal() { return *context_->goals.Find(StealthGoalId); }
    NpcRecord& Sneaker(const Vertex3& at, std::int32_t room = 1, std::int32_t id = 1)
    {
        NpcRecord& npc = AddNpc(*context_, id, room, at);
        npc.control = 1;
        npc.goal = StealthGoalId;
        npc.task = CodeOf(NpcTask::MoveStealth);
        npc.taskList.Insert(std::make_unique<TaskRecord>(npc.task, StealthGoalId, 19, 19));
        game_.AddTroop(id, {room, at, TroopObjInfo::Kind});
        return npc;
    }
    // A point area round the point.
    static void GiveArea(NpcRecord& npc, const Vertex3& point, std::int32_t room)
    {
        // Parameters 0 to 2 hold the point and 18 the room. The casts cut off fractions, so only
        // points in whole numbers arrive unchanged.
        auto area = std::make_unique<TaskRecord>(CodeOf(NpcTask::Objectives), StealthGoalId, 19, 19);
        area->SetParam(0, static_cast<std::int32_t>(point.x));
        area->SetParam(1, static_cast<std::int32_t>(point.y));
        area->SetParam(2, static_cast<std::int32_t>(point.z));
        area->SetParam(18, room);
        npc.taskList.Insert(std::move(area));
    }
    TaskRecord& Task(NpcRecord& npc) { return *npc.taskList.Find(StealthGoalId, npc.task); }
    void Step(NpcRecord& npc) { Controller().RunStealthMove(npc, Goal(), Task(npc)); }

    // Returns all moves since the start of the test as a new vector, so callers note the size
    // before a step to tell which moves are new.
    std::vector<Vertex3> MoveTargets() const
    {
        std::vector<Vertex3> targets;
        game_.ForEachSent([&](const CAIMessage& message) {
            if (message.GetType() == MoveCmdMessage::Type)
                targets.push_back(static_cast<const MoveCmdMessage&>(message).target);
        });
        return targets;
    }
    std::vector<std::int32_t> Stances() const
    {
        std::vector<std::int32_t> stances;
        game_.ForEachSent([&](const CAIMessage& message) {
            if (message.GetType() == StanceCmdMessage::Type)
                stances.push_back(static_cast<const StanceCmdMessage&>(message).stance);
        });
        return stances;
    }
    // Without the leading :: the name would find this member, which takes one argument, and the
    // call would not compile.
    void ExpectCleanEnd(std::int32_t rooms) { ::ExpectCleanEnd(game_, *context_, rooms); }

    FakeGame game_;
    std::unique_ptr<AIContext> context_ = AIContext::Create(game_.Owner(), FakeGame::Table());
    std::vector<NavNode*> grid_;
};

// The NPC starts at x = 5, between the nodes at 0 and 10. Three runs take it to 10, 20 and 30; the
// fourth finds it in the area, sends no move and ends the loop. The limit of 8 only stops a move
// that never arrives.
TEST_F(StealthMoves, OneHopARunUntilTheArea)
{
    // Off the net at the start: the first hop leaves from a node placed under the NPC.
    NpcRecord& npc = Sneaker({5, 0, 0});
    GiveArea(npc, {30, 0, 0}, 1);
    // On arrival the goal's list goes on; the move itself sends nothing more.
    Goal().linkedGoal = 77;
    Vertex3 at = npc.position;
    std::vector<Vertex3> hops;
    for (int run = 0; run < 8; ++run) {
        const std::size_t before = MoveTargets().size();
        Controller().RunTask(npc, Goal(), Task(npc));
        const std::vector<Vertex3> sent = MoveTargets();
        if (sent.size() == before)
            break;
        ASSERT_EQ(sent.size(), before + 1) << "one move a run";
        const Vertex3 hop = sent.back();
        EXPECT_TRUE(npc.path.empty()) << "no path is kept";
        EXPECT_EQ(npc.destination, hop);
        EXPECT_EQ(npc.waypoint, hop);
        EXPECT_EQ(npc.moveState, 4);
        // A straight link is 10 long and passes, while a diagonal step of about 14.1 or two links
        // in a row, 20, would fail.
        EXPECT_LE(Distance(at, hop), 12.0f) << "one link at a time";
        EXPECT_EQ(game_.PlacedCount(), game_.DeletedCount()) << "placed nodes go back every run";
        hops.push_back(hop);
        // The game walks it there.
        at = hop;
        // Only the troop in the game is moved, under the same id. The test leaves npc.position
        // alone, so the next run must learn the new place from the game.
        game_.AddTroop(1, {1, at, TroopObjInfo::Kind});
    }
    EXPECT_EQ(hops, (std::vector<Vertex3>{{10, 0, 0}, {20, 0, 0}, {30, 0, 0}}));
    EXPECT_GE(game_.PlacedCount(), 1);
    EXPECT_TRUE(Stances().empty()) << "unseen: it walks upright";
    Goal().linkedGoal = 0;
    ExpectCleanEnd(1);
}

TEST_F(StealthMoves, StanceByExposureAndHealth)
{
    struct Case {
        bool exposed;
        std::uint8_t health;
        std::int32_t stance;
        std::vector<std::int32_t> sent;
    };
    // In view, health decides: 89 asks for stance 3 and 90 for stance 2. Out of view, even health
    // 50 goes back to stance 1. An order is sent only for a change, so an NPC in view at health 90
    // that already has stance 2 gets none.
    const Case cases[] = {
        {false, 100, 1, {}}, {false, 50, 3, {1}}, {true, 89, 1, {3}}, {true, 90, 1, {2}}, {true, 90, 2, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.exposed << " " << int(c.health) << " " << c.stance);
        context_->registry.Clear();
        NpcRecord& npc = Sneaker({0, 0, 0});
        GiveArea(npc, {30, 0, 0}, 1);
        npc.health = c.health;
        npc.stance = c.stance;
        if (c.exposed)
            npc.flags |= kFlagInView;
        const std::vector<std::int32_t> before = Stances();
        Step(npc);
        const std::vector<std::int32_t> after = Stances();
        EXPECT_EQ(std::vector<std::int32_t>(after.begin() + static_cast<std::ptrdiff_t>(before.size()), after.end()),
                  c.sent);
        ASSERT_FALSE(MoveTargets().empty());
        EXPECT_EQ(MoveTargets().back(), Vertex3(10, 0, 0));
    }
    ExpectCleanEnd(1);
}

TEST_F(StealthMoves, AnEscapingCapturedNpcWithoutAreaFlocks)
{
    Goal().code = CodeOf(NpcGoal::Escape);
    const TaskRecord* flocked = nullptr;
    // Replaces the flocking routine by one that only notes which task it was given. It writes to a
    // local through a reference, so it must not run after the test body ends.
    Controller().SetRoutine(Routine::Flocking, [&](NpcRecord&, GoalRecord&, TaskRecord& task) { flocked = &task; });
    NpcRecord& npc = Sneaker({0, 0, 0});
    npc.flags |= kFlagCaptured;
    // Without a FLOCKING task of its goal: nothing at all.
    Step(npc);
    EXPECT_EQ(flocked, nullptr);
    EXPECT_EQ(game_.SentCount(), 0u);
    npc.taskList.Insert(std::make_unique<TaskRecord>(CodeOf(NpcTask::Flocking), StealthGoalId, 3, 19));
    Step(npc);
    // Comparing addresses shows that the routine gets the flocking task itself and not the stealth
    // task the step was started with.
    EXPECT_EQ(flocked, npc.taskList.Find(StealthGoalId, CodeOf(NpcTask::Flocking)));
    EXPECT_EQ(game_.SentCount(), 0u);
    ExpectCleanEnd(1);
}

// With 7 saved, the goal's linked goal becomes 7 and the saved one is cleared; with 0 both stay 0.
// No message goes out in either case: the cover node is 1 away, near enough to count as reached,
// so there is no move to order.
TEST_F(StealthMoves, AtItsCoverSpotTheNpcHandsOnItsSavedLinkedGoal)
{
    // Room 3: the NPC's node and, within its body, the one cover node linked to it.
    HandNets nets(game_);
    nets.Link(nets.Node(3, {0, 0, 0}), nets.Node(3, {1, 0, 0}));
    for (const std::int32_t saved : {0, 7}) {
        SCOPED_TRACE(saved);
        context_->registry.Clear();
        Goal().linkedGoal = 0;
        NpcRecord& npc = Sneaker({0, 0, 0}, 3);
        npc.savedLinkedGoal = saved;
        Step(npc);
        EXPECT_EQ(Goal().linkedGoal, saved);
        EXPECT_EQ(npc.savedLinkedGoal, 0);
        EXPECT_EQ(game_.SentCount(), 0u);
    }
    Goal().linkedGoal = 0;
    ExpectCleanEnd(3);
}

TEST_F(StealthMoves, NodesPlacedForTheEndsGoBackWhenAnEndIsMissing)
{
    // Room 6 has no nodes: the area's point, off the floor, gets none; the NPC's spot gets a placed
    // node (at the floor height the game offers when it stands above it).
    game_.Room(6);
    game_.SetFloors(6, {0.0f}, 12.0f);
    // At both heights the NPC's spot gets a node, while the area's point at height 50 gets none.
    // The step therefore holds one placed node and lacks the other end, and must give the first
    // back although no move comes of it.
    for (const float z : {0.0f, 10.0f}) {
        SCOPED_TRACE(z);
        context_->registry.Clear();
        NpcRecord& npc = Sneaker({0, 0, z}, 6);
        GiveArea(npc, {0, 0, 50}, 6);
        const int placed = game_.PlacedCount();
        Step(npc);
        EXPECT_EQ(game_.PlacedCount(), placed + 1);
        EXPECT_EQ(game_.PlacedCount(), game_.DeletedCount());
        EXPECT_TRUE(MoveTargets().empty());
    }
    // Nodes handed back may stay in the room until the deletions are flushed, so the room is
    // looked at only afterwards.
    game_.FlushDeletions();
    EXPECT_TRUE(game_.Room(6).nodes.empty());
    ExpectCleanEnd(6);
}

TEST_F(StealthMoves, WithoutAPathAPortalOrACoverSpotNearTheNpc)
{
    struct Case {
        const char* what;
        bool portal;
        bool cover;
        bool alertedEnemy;
        // The move sent, and whether the NPC then keeps a path.
        std::optional<Vertex3> move;
        bool keepsPath;
    };
    // The area's node at x = 100 has no links, so no case has a path to it. The first case offers
    // both a portal and cover, and the portal wins. In the third the island node has no neighbour
    // to hide at, so the alerted enemy changes nothing.
    const Case cases[] = {
        {"a portal leads on: the walk toward it", true, true, false, Vertex3{10, 0, 0}, true},
        {"no portal: one hop into cover", false, true, false, Vertex3{10, 0, 0}, false},
        {"an alerted enemy about: the same hop", false, true, true, Vertex3{10, 0, 0}, false},
        {"no portal, no cover: nothing", false, false, false, std::nullopt, false},
    };
    // Nets stay in the game after a case, so each case gets rooms of its own; the step of 2 leaves
    // room + 1 free for the far side of the portal.
    std::int32_t room = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        context_->registry.Clear();
        // The NPC's node A, its neighbour B (and a portal by B), and an island node with the area.
        HandNets nets(game_);
        NavNode& a = nets.Node(room, {0, 0, 0});
        if (c.cover) {
            NavNode& b = nets.Node(room, {10, 0, 0});
            nets.Link(a, b);
            if (c.portal) {
                NavNode& beyond = nets.Node(room + 1, {40, 0, 0});
                HandNets::Partners(nets.Portal(room, {15, 0, 0}, &b), nets.Portal(room + 1, {15, 0, 0}, &beyond));
            }
        }
        nets.Node(room, {100, 0, 0});
        NpcRecord& npc = Sneaker({0, 0, 0}, room);
        GiveArea(npc, {100, 0, 0}, room);
        if (c.alertedEnemy) {
            NpcRecord& enemy = AddNpc(*context_, 9, room, {100, 0, 0});
            enemy.teamId = 100;
            enemy.flags |= kFlagAlert;
            game_.AddTroop(9, {room, {100, 0, 0}, TroopObjInfo::Kind});
        }
        const std::size_t before = MoveTargets().size();
        Step(npc);
        const std::vector<Vertex3> moves = MoveTargets();
        ASSERT_EQ(moves.size() - before, c.move ? 1u : 0u);
        if (c.move) {
            EXPECT_EQ(moves.back(), *c.move);
        }
        EXPECT_EQ(!npc.path.empty(), c.keepsPath);
        EXPECT_EQ(game_.PlacedCount(), game_.DeletedCount());
        room += 2;
    }
    ExpectCleanEnd(room);
}

// The links run from A to H and from H to S, but the last is closed, so S cannot be reached
// although H beside it can. B is 10 from the NPC and H 20. Without an alerted enemy the nearer B
// is taken; with one it is H, unless the enemy sees H.
TEST_F(StealthMoves, WithoutAPathAnAlertedEnemySendsTheNpcToAHidingPlaceByItsSpot)
{
    struct Case {
        const char* what;
        bool alertedEnemy;
        // The enemy sees the hiding place.
        bool hidingPlaceSeen;
        Vertex3 move;
    };
    // H lies by the area's spot S, behind a closed door; B is the cover spot nearest the NPC.
    const Case cases[] = {
        {"no enemy: into cover", false, false, {10, 0, 0}},
        {"an alerted enemy: to the hiding place by the spot", true, false, {0, 20, 0}},
        {"the enemy sees the only place by the spot: into cover", true, true, {10, 0, 0}},
    };
    const Vertex3 hidingPlace{0, 20, 0};
    bool hidingPlaceSeen = false;
    game_.SetSightRule(
        [&](std::int32_t, std::int32_t, const Vertex3& at) { return hidingPlaceSeen && at == hidingPlace; });
    std::int32_t room = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        context_->registry.Clear();
        // The sight rule reads this flag through a reference, so it is enough to set it before the
        // step; the rule itself is installed once.
        hidingPlaceSeen = c.hidingPlaceSeen;
        HandNets nets(game_);
        NavNode& a = nets.Node(room, {0, 0, 0});
        NavNode& b = nets.Node(room, {10, 0, 0});
        NavNode& h = nets.Node(room, hidingPlace);
        NavNode& spot = nets.Node(room, {0, 40, 0});
        nets.Link(a, b);
        nets.Link(a, h);
        // Width 0 is what closes the way. With an open link the path A, H, S would exist and the
        // fallback under test would not be reached.
        nets.Link(h, spot).width = 0.0f;
        NpcRecord& npc = Sneaker({0, 0, 0}, room);
        GiveArea(npc, spot.position, room);
        if (c.alertedEnemy) {
            NpcRecord& enemy = AddNpc(*context_, 9, room, {100, 0, 0});
            enemy.teamId = 100;
            enemy.flags |= kFlagAlert;
            game_.AddTroop(9, {room, enemy.position, TroopObjInfo::Kind});
        }
        const std::size_t before = MoveTargets().size();
        Step(npc);
        const std::vector<Vertex3> moves = MoveTargets();
        ASSERT_EQ(moves.size() - before, 1u);
        EXPECT_EQ(moves.back(), c.move);
        EXPECT_TRUE(npc.path.empty()) << "one hop, no path kept";
        EXPECT_EQ(game_.PlacedCount(), game_.DeletedCount());
        room += 2;
    }
    ExpectCleanEnd(room);
}

// The demo level's office: the NPC creeps from one side of the room to a point on the other.
class StealthInTheOffice : public ::testing::Test {
protected:
    void SetUp() override
    {
        nets_.LendTo(game_);
        context_->goals.AddGoal(50, StealthGoalId, CodeOf(NpcGoal::Infiltrate), 77);
    }

    // The order of these members matters: dir_ gives nets_ its path, and the game works on nets
    // lent by nets_, so both must be built before game_ and outlive it.
    TempDir dir_;
    DemoNets nets_{dir_.Path().string()};
    FakeGame game_;
    std::unique_ptr<AIContext> context_ = AIContext::Create(game_.Owner(), FakeGame::Table());
};

TEST_F(StealthInTheOffice, OneHopARunAcrossTheRoom)
{
    constexpr std::int32_t Office = DemoNets::Office;
    NavNode* start = context_->NearestNode({83.5f, 8.5f, 0}, Office);
    ASSERT_NE(start, nullptr);
    // The office node farthest from the start among those no link of the start leads to.
    const auto linkedTo = [](const NavNode& from, const Vertex3& to) {
        for (const NavLink* link = from.links; link; link = link->NextFor(from)) {
            if (link->OtherEnd(from)->position == to)
                return true;
        }
        return false;
    };
    // The search starts at distance 0 and takes any farther node that the start has no link to. If
    // there were none, far would stay the start and the check for more than one hop would fail.
    const NavNode* far = start;
    for (const auto& node : nets_.Net(Office).nodes) {
        if (!linkedTo(*start, node->position) &&
            Distance(node->position, start->position) > Distance(far->position, start->position))
            far = node.get();
    }
    NpcRecord& npc = AddNpc(*context_, 1, Office, start->position);
    npc.control = 1;
    npc.goal = StealthGoalId;
    // The code is Avoid here, not MoveStealth, and the same hops are expected: RunTask must lead
    // to the stealth move for this code too.
    npc.task = CodeOf(NpcTask::Avoid);
    npc.taskList.Insert(std::make_unique<TaskRecord>(npc.task, StealthGoalId, 19, 19));
    auto area = std::make_unique<TaskRecord>(CodeOf(NpcTask::Objectives), StealthGoalId, 19, 19);
    // Cutting off fractions shifts each coordinate by less than 1, so the area's point lies less
    // than about 1.74 from the node, within the 2.0 that the end check allows.
    area->SetParam(0, static_cast<std::int32_t>(far->position.x));
    area->SetParam(1, static_cast<std::int32_t>(far->position.y));
    area->SetParam(2, static_cast<std::int32_t>(far->position.z));
    area->SetParam(18, Office);
    npc.taskList.Insert(std::move(area));
    GoalRecord& goal = *context_->goals.Find(StealthGoalId);
    TaskRecord& task = *npc.taskList.Find(StealthGoalId, npc.task);

    Vertex3 at = start->position;
    int hops = 0;
    for (; hops < 100; ++hops) {
        game_.AddTroop(1, {Office, at, TroopObjInfo::Kind});
        std::vector<Vertex3> targets;
        const std::size_t before = game_.SentCount();
        context_->controller.RunTask(npc, goal, task);
        // Any message keeps the loop going, so a run that sent only a stance order would not end
        // it but fail the one-move check.
        if (game_.SentCount() == before)
            break;
        // The increment stands first in the condition, so seen counts every message, and those
        // numbered below before belong to earlier runs. The lambda must be mutable to change its
        // own counter.
        game_.ForEachSent([&, seen = std::size_t{0}](const CAIMessage& message) mutable {
            if (seen++ >= before && message.GetType() == MoveCmdMessage::Type)
                targets.push_back(static_cast<const MoveCmdMessage&>(message).target);
        });
        ASSERT_EQ(targets.size(), 1u) << "one move a run";
        EXPECT_TRUE(npc.path.empty());
        // The hop is a link of the node the NPC stands on.
        EXPECT_TRUE(linkedTo(*context_->NearestNode(at, Office), targets[0])) << at << " to " << targets[0];
        at = targets[0];
    }
    // The start has no link to the far node, so arriving takes at least two hops.
    EXPECT_GT(hops, 1);
    EXPECT_LT(Distance(at, far->position), 2.0f) << "it ends in the area";
    // Goes beyond the office, so slots left in use in another room of the level would show too.
    for (std::int32_t room = 1; room <= DemoNets::Rooms; ++room)
        EXPECT_TRUE(SlotsAtRest(nets_.Net(room))) << "room " << room;
    EXPECT_EQ(game_.PlacedCount(), game_.DeletedCount());
    EXPECT_EQ(game_.Snapshots().live.load(), 0);
}

} // namespace
