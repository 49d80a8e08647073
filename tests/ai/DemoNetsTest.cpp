// The AI's searches and queries on the demo level's nets as the game's grid builder makes them:
// the hall, the corridor and the office, joined through their doorways' portal nodes.
#include "tests/ai/DemoNets.h"
#include "ai/AIContext.h"
#include "ai/runtime/AiNumbers.h"
#include "tests/ai/support/FakeGame.h"
#include "tests/ai/support/HandNets.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

namespace {

constexpr std::int32_t Hall = 1;
constexpr std::int32_t Corridor = 2;
constexpr std::int32_t Office = 3;

class DemoNetsTest : public ::testing::Test {
protected:
    void SetUp() override { nets_.LendTo(game_); }
    NavNet& Net(std::int32_t room) { return nets_.Net(room); }

    // The order of these members matters: nets_ is built from dir_'s path, and context_ from
    // game_'s owner. Destruction runs in reverse, so the nets outlive the game they are lent to.
    TempDir dir_;
    DemoNets nets_{dir_.Path().string()};
    FakeGame game_;
    std::unique_ptr<AIContext> context_ = AIContext::Create(game_.Owner(), FakeGame::Table());
};

TEST_F(DemoNetsTest, AStarFindsTheCheapestPathsOfEveryRoom)
{
    for (std::int32_t room = Hall; room <= Office; ++room) {
        SCOPED_TRACE("room " + std::to_string(room));
        std::vector<NavNode*> nodes;
        for (const auto& node : Net(room).nodes)
            nodes.push_back(node.get());
        // Without this check an empty net would pass, since the loops below would compare nothing.
        ASSERT_GT(nodes.size(), 4u);
        // From every fifth node to every node.
        for (std::size_t i = 0; i < nodes.size(); i += 5) {
            for (NavNode* to : nodes) {
                std::int32_t length = 0;
                const bool found = !context_->pathSearches[0].Search(nullptr, nodes[i], to, length).empty();
                const float best = DijkstraCost(*nodes[i], *to);
                // A start that is its own target, or a pair with no positive cost, must give an
                // empty path. Such pairs skip the length comparison.
                if (best <= 0.0f || nodes[i]->position == to->position) {
                    EXPECT_FALSE(found);
                    continue;
                }
                ASSERT_TRUE(found);
                // Sums of the same lengths in another order may differ in their last bit.
                EXPECT_NEAR(length, TruncToInt(best), 1);
            }
        }
        EXPECT_TRUE(SlotsAtRest(Net(room)));
    }
}

TEST_F(DemoNetsTest, RoutesFromTheHallToTheOffice)
{
    AIContext& c = *context_;
    // The test takes the front portal as the way out, so the hall must have exactly one.
    ASSERT_EQ(Net(Hall).portalNodes.size(), 1u);
    auto& hallDoor = static_cast<NavPortalNode&>(*Net(Hall).portalNodes.front());
    const Vertex3 inHall = Net(Hall).nodes.front()->position;

    std::int32_t cost = 0;
    // The result is the portal to leave the hall by, not the one that opens into the office.
    EXPECT_EQ(c.RouteThroughPortals(nullptr, inHall, Hall, Office, cost, nullptr), &hallDoor);
    EXPECT_GT(cost, 0);
    std::int32_t steps = 0;
    std::int32_t routeCost = 0;
    const std::vector<NavPortalNode*> route =
        c.secondSearches[0].Search(nullptr, &hallDoor, Office, steps, routeCost, 0, nullptr);
    ASSERT_FALSE(route.empty());
    // The route's last element is a portal whose partner lies in the office, so it stops at that
    // doorway and not at a node inside.
    EXPECT_EQ(route.back()->partner->roomIndex, Office);
    // The total is the walk inside the hall to its door plus the cost from that door onward; for
    // example, 20 and 35 would have to give 55.
    EXPECT_EQ(cost, routeCost + c.receiver.PathDistance(nullptr, inHall, hallDoor.position, Hall, false));

    EXPECT_TRUE(c.RoomHasPortalTo(Hall, Corridor));
    EXPECT_TRUE(c.RoomHasPortalTo(Corridor, Office));
    // Only a direct doorway counts: the office is reachable from the hall, but through the
    // corridor.
    EXPECT_FALSE(c.RoomHasPortalTo(Hall, Office));
    for (std::int32_t room = Hall; room <= Office; ++room) {
        EXPECT_NE(c.NodeAndPortalWalk(nullptr, room), nullptr) << room;
        EXPECT_TRUE(SlotsAtRest(Net(room))) << room;
    }
    EXPECT_EQ(game_.PlacedCount(), game_.DeletedCount());
}

TEST_F(DemoNetsTest, PathDistanceIsNeverShorterThanTheStraightLine)
{
    // Points beside the hall's first node and the node farthest from it, within an NPC's reach.
    NavNet& hall = Net(Hall);
    const Vertex3 first = hall.nodes.front()->position;
    // Squared lengths rank the nodes in the same order as real distances, without a root for each.
    Vertex3 farthest = first;
    for (const auto& node : hall.nodes) {
        if ((node->position - first).LengthSquared() > (farthest - first).LengthSquared())
            farthest = node->position;
    }
    NpcRecord npc;
    npc.radius = 2.0f;
    npc.halfHeight = 6.0f;
    const Vertex3 a = first + Vertex3{0.5f, 0.5f, 0};
    const Vertex3 b = farthest + Vertex3{-0.5f, 0.5f, 0};
    const std::int32_t walked = context_->receiver.PathDistance(&npc, a, b, Hall, false);
    // Both bounds use the truncated straight line: at 50.9 the walked length must be from 50 to
    // 99.
    EXPECT_GE(walked, TruncToInt(std::sqrt((a - b).LengthSquared())));
    EXPECT_LT(walked, 2 * TruncToInt(std::sqrt((a - b).LengthSquared())));
    // Stricter than comparing placed with deleted: this query must not place a node at all.
    EXPECT_EQ(game_.PlacedCount(), 0);
    EXPECT_TRUE(SlotsAtRest(hall));
}

TEST_F(DemoNetsTest, KnownRoomsAreTheThreeRoomsWithNets)
{
    NpcRecord& npc = AddNpc(*context_, 1, Hall, {});
    context_->controller.InitKnownRooms(npc);
    // The whole map is compared, so an extra room or a further flag fails, even for the hall where
    // the NPC stands.
    EXPECT_EQ(npc.knownRooms,
              (std::map<std::int32_t, std::uint32_t>{
                  {Hall, kRoomHasNodes}, {Corridor, kRoomHasNodes}, {Office, kRoomHasNodes}}));
}

} // namespace
