// The morale overrides: a panicking NPC flees to the neighbouring node farthest from an enemy, a
// berserk one charges to the nearest; over a hand-built grid and the demo level's office.
#include "ai/AIContext.h"
#include "ai/behaviour/AIController.h"
#include "ai/runtime/AiCodes.h"
#include "ai/runtime/AiNumbers.h"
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

constexpr std::int32_t MoraleEnemyId = 9;

// The sends the game recorded from index from on.
struct MoraleSent {
    std::vector<std::int32_t> stances;
    std::vector<Vertex3> moves;
};

MoraleSent MoraleSentSince(const FakeGame& game, std::size_t from)
{
    MoraleSent sent;
    std::size_t index = 0;
    game.ForEachSent([&](const CAIMessage& message) {
        if (index++ < from)
            return;
        if (message.GetType() == StanceCmdMessage::Type)
            sent.stances.push_back(static_cast<const StanceCmdMessage&>(message).stance);
        else if (message.GetType() == MoveCmdMessage::Type)
            sent.moves.push_back(static_cast<const MoveCmdMessage&>(message).target);
    });
    return sent;
}

// An NPC the AI drives (id 1, standing, full health), known to the game, and an alerted enemy of
// the other side where the test puts it (none when not given).
NpcRecord& MoraleNpc(AIContext& context, FakeGame& game, std::int32_t room, const Vertex3& at,
                     std::optional<Vertex3> enemyAt)
{
    context.registry.Clear();
    NpcRecord& npc = AddNpc(context, 1, room, at);
    npc.control = 1;
    npc.classId = 3;
    game.AddTroop(1, {room, at, TroopObjInfo::Kind});
    if (enemyAt) {
        NpcRecord& enemy = AddNpc(context, MoraleEnemyId, room, *enemyAt);
        enemy.teamId = 100;
        enemy.flags = kFlagAlert;
        game.AddTroop(MoraleEnemyId, {room, *enemyAt, TroopObjInfo::Kind});
    }
    return npc;
}

bool LinkedTo(const NavNode& node, const Vertex3& at)
{
    for (const NavLink* link = node.links; link; link = link->NextFor(node)) {
        if (link->OtherEnd(node)->position == at)
            return true;
    }
    return false;
}

// Room 1: a 6 × 6 grid, nodes 10 apart from (0, 0) to (50, 50). The NPC stands on (20, 20),
// whose neighbours are (10, 20), (30, 20), (20, 10) and (20, 30).
class MoraleBehaviours : public ::testing::Test {
protected:
    MoraleBehaviours() { grid_ = HandNets(game_).Grid(1, 6); }
    AIController& Controller() { return context_->controller; }
    const NavNode& GridNode(const Vertex3& at) const
    {
        for (const NavNode* node : grid_) {
            if (node->position == at)
                return *node;
        }
        throw KivError("no grid node there");
    }
    void Panic(NpcRecord& npc) { Controller().PanicBehaviour(npc, goal_, task_); }
    void Berserk(NpcRecord& npc) { Controller().BerserkBehaviour(npc, goal_, task_); }
    void ExpectAtRest()
    {
        EXPECT_TRUE(SlotsAtRest(game_.Room(1)));
        EXPECT_EQ(game_.PlacedCount(), game_.DeletedCount());
        EXPECT_EQ(game_.DoubleDeletions(), 0);
    }

    FakeGame game_;
    std::unique_ptr<AIContext> context_ = AIContext::Create(game_.Owner(), FakeGame::Table());
    std::vector<NavNode*> grid_;
    GoalRecord goal_;
    TaskRecord task_{CodeOf(NpcTask::ShootCover), 0, 0, 3};
};

TEST_F(MoraleBehaviours, EachPicksItsNeighbourByTheEnemysDistance)
{
    struct Case {
        const char* what;
        bool berserk;
        std::optional<Vertex3> enemyAt;
        // The neighbour chosen; none when any neighbour will do (a cover node).
        std::optional<Vertex3> expected;
    };
    // From (30, 20) the enemy is at distance 0: that neighbour is left out, and the two at 14 tie,
    // the first in link order kept.
    std::optional<Vertex3> firstAt14;
    const NavNode& own = GridNode({20, 20, 0});
    for (const NavLink* link = own.links; link && !firstAt14; link = link->NextFor(own)) {
        const Vertex3 at = link->OtherEnd(own)->position;
        if (at.x == 20.0f)
            firstAt14 = at;
    }
    const Case cases[] = {
        {"panic: the farthest from the enemy", false, Vertex3{50, 20, 0}, Vertex3{10, 20, 0}},
        {"berserk: the nearest to the enemy", true, Vertex3{50, 20, 0}, Vertex3{30, 20, 0}},
        {"berserk: never the neighbour the enemy stands on", true, Vertex3{30, 20, 0}, firstAt14},
        {"panic: no enemy, a cover node", false, std::nullopt, std::nullopt},
        {"berserk: no enemy, a cover node", true, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NpcRecord& npc = MoraleNpc(*context_, game_, 1, {20, 20, 0}, c.enemyAt);
        const std::size_t before = game_.SentCount();
        if (c.berserk)
            Berserk(npc);
        else
            Panic(npc);
        const MoraleSent sent = MoraleSentSince(game_, before);
        EXPECT_EQ(npc.moveState, CharacterInfo::Run);
        EXPECT_EQ(sent.moves.size(), 1u);
        if (c.expected)
            ExpectVertexNear(*c.expected, npc.destination);
        else
            EXPECT_TRUE(LinkedTo(GridNode({20, 20, 0}), npc.destination)) << npc.destination;
        EXPECT_TRUE(sent.stances.empty()) << "it runs standing";
        // A second step toward the same point sends nothing more.
        if (!c.berserk && c.expected) {
            const std::size_t again = game_.SentCount();
            Panic(npc);
            EXPECT_EQ(game_.SentCount(), again);
        }
    }
    ExpectAtRest();
}

TEST_F(MoraleBehaviours, PanicStanceByHealthAndControl)
{
    struct Case {
        std::uint8_t health;
        std::uint8_t control;
        std::int32_t stance;
        bool moves;
    };
    const Case cases[] = {
        {95, 1, CodeOf(NpcStance::Prone), true},   {96, 1, CodeOf(NpcStance::Kneel), true},
        {99, 1, CodeOf(NpcStance::Kneel), true},   {100, 1, CodeOf(NpcStance::Stand), true},
        {100, 0, CodeOf(NpcStance::Stand), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "health " << int(c.health) << " control " << int(c.control));
        NpcRecord& npc = MoraleNpc(*context_, game_, 1, {20, 20, 0}, Vertex3{50, 20, 0});
        npc.health = c.health;
        npc.control = c.control;
        const std::size_t before = game_.SentCount();
        const int placed = game_.PlacedCount();
        Panic(npc);
        const MoraleSent sent = MoraleSentSince(game_, before);
        EXPECT_EQ(npc.stance, c.stance);
        EXPECT_EQ(sent.moves.size(), c.moves ? 1u : 0u);
        if (!c.moves) {
            EXPECT_EQ(game_.SentCount(), before) << "an NPC the AI does not drive does not panic";
            EXPECT_EQ(npc.moveState, CharacterInfo::Still);
            EXPECT_EQ(game_.PlacedCount(), placed);
            EXPECT_EQ(npc.destination, kUnsetPoint);
        }
    }
    // Berserk acts whoever drives the NPC: the record heads for the enemy, though no order goes out.
    NpcRecord& npc = MoraleNpc(*context_, game_, 1, {20, 20, 0}, Vertex3{50, 20, 0});
    npc.control = 0;
    Berserk(npc);
    ExpectVertexNear({30, 20, 0}, npc.destination);
    EXPECT_EQ(npc.moveState, CharacterInfo::Run);
    ExpectAtRest();
}

TEST_F(MoraleBehaviours, ANodePlacedForTheSearchGoesBackInTheSameStep)
{
    // Off every node: the game places one at (25, 22) and links it to the nodes within 12, i.e.
    // (20, 20), (30, 20), (20, 30) and (30, 30); seen from those the enemy at (50, 20) is 30, 20,
    // 31 and 22 away.
    game_.SetFloors(1, {0.0f}, 12.0f);
    NpcRecord& npc = MoraleNpc(*context_, game_, 1, {25, 22, 0}, Vertex3{50, 20, 0});
    const int placed = game_.PlacedCount();
    const int deleted = game_.DeletedCount();
    Panic(npc);
    EXPECT_GT(game_.PlacedCount(), placed);
    EXPECT_EQ(game_.DeletedCount() - deleted, game_.PlacedCount() - placed);
    ExpectVertexNear({20, 30, 0}, npc.destination);
    ExpectAtRest();
}

TEST_F(MoraleBehaviours, TheTaskRunnerRunsTheOverrideOfTheFlag)
{
    for (const std::uint32_t flag : {kFlagPanic, kFlagBerserk}) {
        SCOPED_TRACE(flag);
        NpcRecord& npc = MoraleNpc(*context_, game_, 1, {20, 20, 0}, Vertex3{50, 20, 0});
        npc.flags = flag;
        Controller().RunTask(npc, goal_, task_);
        ExpectVertexNear(flag == kFlagPanic ? Vertex3{10, 20, 0} : Vertex3{30, 20, 0}, npc.destination);
    }
    ExpectAtRest();
}

// The demo level's nets: the hall, the corridor and the office (rooms 1 to 3).
class DemoMorale : public ::testing::Test {
protected:
    void SetUp() override { nets_.LendTo(game_); }

    TempDir dir_;
    DemoNets nets_{dir_.Path().string()};
    FakeGame game_;
    std::unique_ptr<AIContext> context_ = AIContext::Create(game_.Owner(), FakeGame::Table());
};

TEST_F(DemoMorale, APanickingNpcGoesToTheNeighbourFarthestFromTheEnemyItSees)
{
    constexpr std::int32_t office = DemoNets::Office;
    NavNode* own = context_->NearestNode({90.5f, 15.5f, 0}, office);
    ASSERT_NE(own, nullptr);
    // The enemy stands on the office node farthest from the NPC.
    const NavNode* far = nullptr;
    for (const auto& node : nets_.Net(office).nodes) {
        if (!far || Distance(node->position, own->position) > Distance(far->position, own->position))
            far = node.get();
    }
    ASSERT_NE(far, nullptr);
    // The neighbour from which the enemy is farthest, in whole units (the first of equals).
    std::optional<Vertex3> expected;
    std::int32_t best = 0;
    for (const NavLink* link = own->links; link; link = link->NextFor(*own)) {
        const NavNode* other = link->OtherEnd(*own);
        const std::int32_t d = TruncToInt(Distance(other->position, far->position));
        if (d != 0 && d > best) {
            best = d;
            expected = other->position;
        }
    }
    ASSERT_TRUE(expected);

    NpcRecord& npc = MoraleNpc(*context_, game_, office, own->position, far->position);
    npc.flags = kFlagPanic;
    GoalRecord goal;
    TaskRecord task(CodeOf(NpcTask::ShootCover), 0, 0, 3);
    context_->controller.RunTask(npc, goal, task);
    ExpectVertexNear(*expected, npc.destination);
    EXPECT_EQ(npc.moveState, CharacterInfo::Run);
    EXPECT_GT(Distance(npc.destination, far->position), Distance(own->position, far->position)) << "it flees";
    EXPECT_EQ(MoraleSentSince(game_, 0).moves.size(), 1u);
    for (std::int32_t room = 1; room <= DemoNets::Rooms; ++room)
        EXPECT_TRUE(SlotsAtRest(nets_.Net(room))) << "room " << room;
    EXPECT_EQ(game_.PlacedCount(), game_.DeletedCount());
}

} // namespace
