// The squad-help tasks (rally, repair, support, recharge, reload): the mate picked or named, the
// meeting point (where a moving mate heads), the stance by exposure and health, the meeting node
// remembered in the task, the call to a far mate, the support spot beside the mate, and every
// temporary node handed back, over hand-built nets with the fake game.
#include "ai/AIContext.h"
#include "ai/behaviour/AIController.h"
#include "ai/runtime/AiCodes.h"
#include "tests/ai/support/FakeGame.h"
#include "tests/ai/support/HandNets.h"
#include "tests/ai/support/QueuedOrders.h"
#include "tests/support/ExpectVertexNear.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace {

constexpr std::int32_t HelpGoalId = 60;
constexpr std::int32_t HelperId = 1;
constexpr std::int32_t MateId = 2;

float Apart(const Vertex3& a, const Vertex3& b)
{
    const Vertex3 d = a - b;
    return std::sqrt(d.LengthSquared());
}

// Room 1: a 6 × 6 grid, nodes 10 apart from (0, 0) to (50, 50), with a portal by (50, 50) into room
// 2, a short chain. The helper stands at (0, 0); the mate, driven by the AI, stands where a test
// puts it. Both are on team 50, squad 1. Room 1's floor is at height 0. A fresh world for each case of a table.
class HelpWorld {
public:
    HelpWorld() : grid_(HandNets(game_).Grid(1, 6))
    {
        HandNets nets(game_);
        NavNode& beyond = nets.Node(2, {60, 60, 0});
        nets.Link(beyond, nets.Node(2, {70, 60, 0}));
        nets.Link(beyond, nets.Node(2, {60, 70, 0}));
        HandNets::Partners(nets.Portal(1, {55, 55, 0}, grid_.back()), nets.Portal(2, {55, 55, 0}, &beyond));
        // A node placed on the floor links to the grid nodes round it.
        game_.SetFloors(1, {0.0f}, 15.0f);
        context_->goals.AddGoal(50, HelpGoalId, CodeOf(NpcGoal::Defend), 0);
        game_.SetClock(5000);
    }
    AIController& Controller() { return context_->controller; }
    GoalRecord& Goal() { return *context_->goals.Find(HelpGoalId); }

    NpcRecord& Member(std::int32_t id, const Vertex3& at, std::int32_t room = 1)
    {
        NpcRecord& npc = AddNpc(*context_, id, room, at);
        npc.control = 1;
        npc.squadId = 1;
        npc.goal = HelpGoalId;
        game_.AddTroop(id, {room, at, TroopObjInfo::Kind});
        return npc;
    }
    NpcRecord& Helper() { return Member(HelperId, {0, 0, 0}); }
    TaskRecord& Give(NpcRecord& npc, NpcTask code, std::int32_t mate)
    {
        npc.task = CodeOf(code);
        auto task = std::make_unique<TaskRecord>(CodeOf(code), HelpGoalId, 6, 6);
        task->SetParam(0, mate);
        TaskRecord& kept = *task;
        npc.taskList.Insert(std::move(task));
        return kept;
    }
    // Runs the help routine once, as the runner's table holds it.
    void Step(NpcRecord& npc, TaskRecord& task)
    {
        ASSERT_TRUE(Controller().HasRoutine(Routine::Support));
        Controller().RunRoutine(Routine::Support, npc, Goal(), task);
    }
    // What the game was sent so far: the moves counted, the stances in order.
    struct Output {
        int moves = 0;
        std::vector<std::int32_t> stances;
    };
    Output Sent() const
    {
        Output out;
        game_.ForEachSent([&](const CAIMessage& message) {
            if (message.GetType() == MoveCmdMessage::Type)
                ++out.moves;
            else if (message.GetType() == StanceCmdMessage::Type)
                out.stances.push_back(static_cast<const StanceCmdMessage&>(message).stance);
        });
        return out;
    }
    std::vector<std::pair<std::int32_t, std::int32_t>> QueuedOrders() { return TakeQueuedOrders(*context_); }

    FakeGame game_;
    std::unique_ptr<AIContext> context_ = AIContext::Create(game_.Owner(), FakeGame::Table());
    std::vector<NavNode*> grid_;
};

class SquadHelp : public ::testing::Test, public HelpWorld { };

TEST(SquadHelpCases, NoMateOnlyKneels)
{
    struct Case {
        const char* what;
        NpcTask code;
        std::int32_t stance;
        bool kneels;
    };
    const Case cases[] = {
        {"recharge names nobody", NpcTask::Recharge, 1, true},
        {"reload names nobody", NpcTask::Reload, 1, true},
        {"repair finds nobody hurt", NpcTask::Repair, 1, true},
        {"rally finds nobody flagged", NpcTask::Rally, 3, true},
        {"a kneeling NPC is left as it is", NpcTask::Reload, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HelpWorld f;
        NpcRecord& npc = f.Helper();
        npc.stance = c.stance;
        f.Member(MateId, {30, 30, 0});
        TaskRecord& task = f.Give(npc, c.code, 0);
        f.Step(npc, task);
        EXPECT_EQ(f.Sent().stances, c.kneels ? std::vector<std::int32_t>{2} : std::vector<std::int32_t>{});
        EXPECT_EQ(f.Sent().moves, 0);
        EXPECT_EQ(task.GetParam(0), 0);
    }
}

TEST(SquadHelpCases, StanceByExposureAndHealth)
{
    struct Case {
        bool exposed;
        std::uint8_t health;
        // The stance sent before the walk; 0: none (the NPC stands already).
        std::int32_t stance;
    };
    const Case cases[] = {
        {false, 40, 0}, {true, 95, 3}, {true, 96, 2}, {true, 99, 2}, {true, 100, 0}, {true, 150, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "exposed " << c.exposed << " health " << int{c.health});
        HelpWorld f;
        NpcRecord& npc = f.Helper();
        npc.health = c.health;
        if (c.exposed)
            npc.flags |= kFlagInView;
        f.Member(MateId, {30, 30, 0});
        TaskRecord& task = f.Give(npc, NpcTask::Recharge, MateId);
        f.Step(npc, task);
        EXPECT_EQ(f.Sent().stances, c.stance ? std::vector<std::int32_t>{c.stance} : std::vector<std::int32_t>{});
        EXPECT_EQ(f.Sent().moves, 1);
    }
}

// A mate under way is met where it heads; one standing, pinned, dead or moved by the player where
// it stands.
TEST(SquadHelpCases, MeetsAMovingMateAtItsDestination)
{
    struct Case {
        const char* what;
        std::int32_t moveState;
        std::uint8_t health;
        std::uint32_t flags;
        std::uint8_t control;
        bool atDestination;
    };
    const Case cases[] = {
        {"walking", 4, 100, 0, 1, true},           {"standing", 7, 100, 0, 1, false},
        {"pinned", 4, 100, kFlagPinned, 1, false}, {"dead", 4, 0, 0, 1, false},
        {"the player's", 4, 100, 0, 0, false},
    };
    const Vertex3 mateAt{50, 0, 0};
    const Vertex3 heading{10, 50, 0};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HelpWorld f;
        NpcRecord& npc = f.Helper();
        NpcRecord& mate = f.Member(MateId, mateAt);
        mate.moveState = c.moveState;
        mate.health = c.health;
        mate.flags |= c.flags;
        mate.control = c.control;
        mate.destination = heading;
        TaskRecord& task = f.Give(npc, NpcTask::Reload, MateId);
        f.Step(npc, task);
        ASSERT_EQ(f.Sent().moves, 1);
        const bool nearerHeading = Apart(npc.destination, heading) < Apart(npc.destination, mateAt);
        EXPECT_EQ(nearerHeading, c.atDestination);
        EXPECT_LE(std::min(Apart(npc.destination, heading), Apart(npc.destination, mateAt)), 15.0f);
        // Never onto the spot the mate stands on.
        EXPECT_GT(Apart(npc.destination, mateAt), 1.0f);
        // The meeting node is remembered in whole units, and the walk is the NPC's own room's.
        EXPECT_EQ(task.GetParam(3), static_cast<std::int32_t>(npc.destination.x));
        EXPECT_EQ(task.GetParam(4), static_cast<std::int32_t>(npc.destination.y));
        EXPECT_EQ(task.GetParam(5), static_cast<std::int32_t>(npc.destination.z));
        EXPECT_EQ(npc.destinationRoom, 1);
        ExpectVertexNear({0, 0, 0}, npc.farTarget);
        EXPECT_EQ(f.game_.PlacedCount(), f.game_.DeletedCount());
        EXPECT_EQ(f.game_.DoubleDeletions(), 0);
    }
}

// A far mate is called over toward the meeting point, except under support; a near one, or one
// the player moves, is not.
TEST(SquadHelpCases, CallsAFarMateOver)
{
    struct Case {
        const char* what;
        NpcTask code;
        Vertex3 mateAt;
        std::uint8_t control;
        bool called;
    };
    const Case cases[] = {
        {"rally, far", NpcTask::Rally, {50, 50, 0}, 1, true},
        {"repair, far", NpcTask::Repair, {50, 50, 0}, 1, true},
        {"reload, far", NpcTask::Reload, {50, 50, 0}, 1, true},
        {"support, far", NpcTask::Support, {50, 50, 0}, 1, false},
        {"rally, near", NpcTask::Rally, {10, 0, 0}, 1, false},
        {"rally, the player's mate", NpcTask::Rally, {50, 50, 0}, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HelpWorld f;
        NpcRecord& npc = f.Helper();
        NpcRecord& mate = f.Member(MateId, c.mateAt);
        mate.control = c.control;
        TaskRecord& task = f.Give(npc, c.code, MateId);
        f.Step(npc, task);
        EXPECT_EQ(f.Sent().moves, 1);
        const auto orders = f.QueuedOrders();
        if (c.called)
            EXPECT_EQ(orders, (std::vector<std::pair<std::int32_t, std::int32_t>>{{MateId, 5}}));
        else
            EXPECT_TRUE(orders.empty());
    }
}

TEST_F(SquadHelp, AGoneMateIsForgotten)
{
    NpcRecord& npc = Helper();
    NpcRecord& mate = Member(MateId, {30, 30, 0});
    mate.flags |= kFlagDisabled;
    TaskRecord& task = Give(npc, NpcTask::Rally, MateId);
    Step(npc, task);
    EXPECT_EQ(task.GetParam(0), 0);
    EXPECT_EQ(Sent().moves, 0);
}

// A mate in another room: the NPC walks in its own room toward the way there, and nothing placed
// for the meeting node stays in either room's net.
TEST_F(SquadHelp, AMateInAnotherRoomIsMetOnTheWayThere)
{
    NpcRecord& npc = Helper();
    Member(MateId, {60, 70, 0}, 2);
    const std::size_t roomTwoNodes = game_.Room(2).nodes.size();
    TaskRecord& task = Give(npc, NpcTask::Repair, MateId);
    Step(npc, task);
    ASSERT_EQ(Sent().moves, 1);
    EXPECT_EQ(npc.destinationRoom, 1);
    EXPECT_LT(Apart(npc.destination, {55, 55, 0}), 15.0f);
    EXPECT_EQ(game_.Room(2).nodes.size(), roomTwoNodes);
    ExpectCleanEnd(game_, *context_, 2);
}

// A meeting point off the floor: the node is placed on the nearest floor height, the walk goes
// there, and the node goes back to the game after the search.
TEST_F(SquadHelp, ATemporaryNodeIsHandedBack)
{
    NpcRecord& npc = Helper();
    NpcRecord& mate = Member(MateId, {50, 0, 0});
    mate.moveState = 4;
    mate.destination = {25, 25, 8};
    TaskRecord& task = Give(npc, NpcTask::Recharge, MateId);
    Step(npc, task);
    EXPECT_GE(game_.PlacedCount(), 1);
    EXPECT_EQ(Sent().moves, 1);
    EXPECT_NEAR(npc.destination.z, 0.0f, 1e-6f);
    const std::size_t nodes = game_.Room(1).nodes.size();
    ExpectCleanEnd(game_, *context_, 2);
    EXPECT_EQ(nodes, grid_.size() + game_.DeletedCount());
}

// Under support the NPC stands on a free node beside the meeting node, the one nearest itself.
TEST_F(SquadHelp, SupportStandsBesideTheMate)
{
    NpcRecord& npc = Helper();
    Member(MateId, {30, 30, 0});
    TaskRecord& task = Give(npc, NpcTask::Support, MateId);
    Step(npc, task);
    ASSERT_EQ(Sent().moves, 1);
    EXPECT_GT(Apart(npc.destination, {30, 30, 0}), 1.0f);
    EXPECT_LE(Apart(npc.destination, {30, 30, 0}), 15.0f);
    EXPECT_TRUE(QueuedOrders().empty());
    ExpectCleanEnd(game_, *context_, 2);
}

TEST_F(SquadHelp, FindSupportSpotTakesTheFreeNeighbourNearestTheNpc)
{
    struct Case {
        const char* what;
        // Where others stand besides the NPC.
        std::vector<Vertex3> occupied;
        bool found;
        Vertex3 spot;
    };
    const Case cases[] = {
        {"the nearest of four", {}, true, {20, 30, 0}},
        {"the nearest taken: the next", {{20, 30, 0}}, true, {30, 40, 0}},
        {"all taken: none", {{20, 30, 0}, {30, 20, 0}, {30, 40, 0}, {40, 30, 0}}, false, {}},
    };
    NpcRecord& npc = Member(HelperId, {0, 35, 0});
    MessageReceiver& receiver = context_->receiver;
    const NavNode* middle = grid_[3 * 6 + 3];
    std::int32_t nextId = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const Vertex3& at : c.occupied)
            Member(nextId++, at);
        bool found = !c.found;
        const NavNode* node = receiver.FindSupportSpot(npc, middle, found);
        EXPECT_EQ(found, c.found);
        ASSERT_EQ(node != nullptr, c.found);
        if (node)
            ExpectVertexNear(c.spot, node->position);
        for (std::int32_t id = 10; id < nextId; ++id)
            context_->registry.Find(id)->flags |= kFlagDisabled;
    }
    bool found = true;
    EXPECT_EQ(receiver.FindSupportSpot(npc, nullptr, found), nullptr);
    EXPECT_FALSE(found);
}

// No way to the mate: the NPC runs for the way out of its room; nothing placed stays.
TEST_F(SquadHelp, NoPathFallsBack)
{
    HandNets nets(game_);
    NavNode& island = nets.Node(1, {200, 200, 0});
    nets.Link(island, nets.Node(1, {210, 200, 0}));
    nets.Link(island, nets.Node(1, {200, 210, 0}));
    NpcRecord& npc = Helper();
    Member(MateId, {205, 205, 0});
    TaskRecord& task = Give(npc, NpcTask::Rally, MateId);
    Step(npc, task);
    EXPECT_EQ(npc.moveState, 4);
    EXPECT_EQ(task.GetParam(3), 0);
    EXPECT_EQ(Sent().moves, 1);
    EXPECT_TRUE(QueuedOrders().empty());
    ExpectCleanEnd(game_, *context_, 2);
}

} // namespace

// A rally over two rooms under the step cap: each move walks to its end (through the portal into
// the mate's room), and the NPC ends beside its mate, in its room, with nothing left placed.
TEST_F(SquadHelp, ARallyStepsMeetTheMateInItsRoom)
{
    game_.SetFloors(2, {0.0f}, 15.0f);
    NpcRecord& npc = Helper();
    const Vertex3 mateAt{70, 60, 0};
    Member(MateId, mateAt, 2);
    TaskRecord& task = Give(npc, NpcTask::Rally, MateId);
    constexpr int StepCap = 10;
    int steps = 0;
    for (; steps < StepCap && !(npc.room == 2 && Apart(npc.position, mateAt) <= 15.0f); ++steps) {
        const int movesBefore = Sent().moves;
        Step(npc, task);
        ASSERT_EQ(Sent().moves, movesBefore + 1);
        // The game walks the NPC to its destination; the portal takes it across.
        if (npc.room == 1 && Apart(npc.destination, {55, 55, 0}) < 1.0f) {
            npc.room = 2;
            npc.position = {60, 60, 0};
        } else {
            npc.position = npc.destination;
        }
        npc.moveState = 7;
        game_.AddTroop(HelperId, {npc.room, npc.position, TroopObjInfo::Kind});
        QueuedOrders();
    }
    EXPECT_LT(steps, StepCap);
    EXPECT_EQ(npc.room, 2);
    EXPECT_LE(Apart(npc.position, mateAt), 15.0f);
    ExpectCleanEnd(game_, *context_, 2);
}
