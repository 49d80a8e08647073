#pragma once
// Nets built by hand in the fake game's rooms for the AI's node queries and searches: nodes,
// links of given lengths, portal nodes standing by a floor node, partners across rooms and the
// links between a room's portal nodes. Also the check that every search slot is back at rest.
#include "ai/AIContext.h"
#include "tests/ai/support/FakeGame.h"

#include "aibridge/NavNode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <queue>
#include <string>
#include <utility>
#include <vector>

class HandNets {
public:
    explicit HandNets(FakeGame& game) : game_(game) { }

    NavNode& Node(std::int32_t room, const Vertex3& position) { return game_.AddNode(room, position); }
    // A length of 0 is the straight distance.
    NavLink& Link(NavNode& a, NavNode& b, float length = 0.0f)
    {
        return *new NavLink(a, b, NavNet::NodeSize, NavNet::NodeClearance, length);
    }
    // Links each node of the chain to the next.
    void Chain(std::initializer_list<NavNode*> nodes)
    {
        NavNode* before = nullptr;
        for (NavNode* node : nodes) {
            if (before)
                Link(*before, *node);
            before = node;
        }
    }
    // A portal node of the room at the position, linked to its floor node (when given).
    NavPortalNode& Portal(std::int32_t room, const Vertex3& position, NavNode* floor)
    {
        NavNet& net = game_.Room(room);
        net.portalNodes.push_back(
            std::make_unique<NavPortalNode>(position, NavNet::NodeSize, NavNet::NodeClearance, nullptr, room));
        auto& portal = static_cast<NavPortalNode&>(*net.portalNodes.back());
        if (floor)
            Link(*floor, portal);
        return portal;
    }
    // A square grid of side × side nodes 10 apart, each linked to its neighbours along x and y;
    // node (i, j) at index i * side + j.
    std::vector<NavNode*> Grid(std::int32_t room, int side)
    {
        std::vector<NavNode*> grid;
        for (int i = 0; i < side; ++i) {
            for (int j = 0; j < side; ++j) {
                grid.push_back(&Node(room, {10.0f * static_cast<float>(i), 10.0f * static_cast<float>(j), 0}));
                if (i > 0)
                    Link(*grid[static_cast<std::size_t>((i - 1) * side + j)], *grid.back());
                if (j > 0)
                    Link(*grid[static_cast<std::size_t>(i * side + j - 1)], *grid.back());
            }
        }
        return grid;
    }
    static void Partners(NavPortalNode& a, NavPortalNode& b)
    {
        a.partner = &b;
        b.partner = &a;
    }
    NavLink& PortalLink(NavPortalNode& a, NavPortalNode& b, float length)
    {
        return *new NavLink(a, b, NavNet::PortalLinkWidth, NavNet::NodeClearance, length, true);
    }

private:
    FakeGame& game_;
};

// An NPC of team 50 with health, a body of radius 2 and half-height 4, kept by the context's
// registry (whose records the searches' occupancy and sight tests read).
inline NpcRecord& AddNpc(AIContext& context, std::int32_t id, std::int32_t room, const Vertex3& position)
{
    auto record = std::make_unique<NpcRecord>();
    record->characterId = id;
    record->teamId = 50;
    record->room = room;
    record->health = 100;
    record->radius = 2.0f;
    record->halfHeight = 4.0f;
    record->position = position;
    NpcRecord& kept = *record;
    EXPECT_EQ(context.registry.Insert(std::move(record)), nullptr);
    return kept;
}

// Every slot of every node of the net is at rest: 1e8 three times, untouched, no parent.
inline ::testing::AssertionResult SlotsAtRest(const NavNet& net)
{
    for (const NavNodeList* list : {&net.nodes, &net.portalNodes}) {
        for (const auto& node : *list) {
            for (std::size_t s = 0; s < node->searchSlots.size(); ++s) {
                const NavSearchSlot& slot = node->searchSlots[s];
                if (slot.g != 1e8f || slot.h != 1e8f || slot.f != 1e8f || slot.state != 0 || slot.parent) {
                    return ::testing::AssertionFailure()
                        << "slot " << s << " of the node at " << node->position << ": " << slot.g << " " << slot.h
                        << " " << slot.f << " state " << int(slot.state);
                }
            }
        }
    }
    return ::testing::AssertionSuccess();
}

// Every temporary node handed back once, no snapshot left, every search slot of the first rooms at
// rest and the first search's exposure mode back at 0.
inline void ExpectCleanEnd(FakeGame& game, AIContext& context, std::int32_t rooms)
{
    for (std::int32_t room = 1; room <= rooms; ++room)
        EXPECT_TRUE(SlotsAtRest(game.Room(room))) << "room " << room;
    EXPECT_EQ(game.PlacedCount(), game.DeletedCount());
    EXPECT_EQ(game.DoubleDeletions(), 0);
    EXPECT_EQ(game.Snapshots().live.load(), 0);
    EXPECT_EQ(context.pathSearches[0].exposureMode, 0);
}

// The cheapest cost from one node to any node at the other's position along the main chains, by
// Dijkstra's search: what the A* search must reach. -1 when there is none.
inline float DijkstraCost(NavNode& from, NavNode& to)
{
    std::map<const NavNode*, float> best{{&from, 0.0f}};
    using Entry = std::pair<float, NavNode*>;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<>> open;
    open.push({0.0f, &from});
    while (!open.empty()) {
        const auto [cost, node] = open.top();
        open.pop();
        if (node->position == to.position)
            return cost;
        if (cost > best[node])
            continue;
        for (NavLink* link = node->links; link; link = link->NextFor(*node)) {
            NavNode* next = link->OtherEnd(*node);
            const float c = cost + link->length;
            const auto known = best.find(next);
            if (known == best.end() || c < known->second) {
                best[next] = c;
                open.push({c, next});
            }
        }
    }
    return -1.0f;
}

// Three rooms in a row and a fourth beyond a dead end, with the AI's view of them:
// - room 1: H0-H1-H2 along x, portal P12 by H2 into room 2;
// - room 2: C0-C1-C2, portals Q21 (by C0, P12's partner), Q23b (by C1) and Q23 (by C2), both into
//   room 3; portal links Q21-Q23 10, Q21-Q23b 20, Q23-Q23b 15;
// - room 3: R32 (Q23's partner) by O0, which has no other link; R32b (Q23b's partner) by O1, and
//   O1-O2; R34 into room 4 by O3, alone too; portal link R32-R32b 12;
// - room 4: S43, R34's partner, alone.
struct ThreeRooms {
    explicit ThreeRooms(FakeGame& game)
    {
        HandNets nets(game);
        h0 = &nets.Node(1, {0, 0, 0});
        h1 = &nets.Node(1, {10, 0, 0});
        h2 = &nets.Node(1, {20, 0, 0});
        nets.Chain({h0, h1, h2});
        p12 = &nets.Portal(1, {25, 0, 0}, h2);

        c0 = &nets.Node(2, {30, 0, 0});
        c1 = &nets.Node(2, {40, 0, 0});
        c2 = &nets.Node(2, {50, 0, 0});
        nets.Chain({c0, c1, c2});
        q21 = &nets.Portal(2, {25, 0, 0}, c0);
        q23b = &nets.Portal(2, {40, 10, 0}, c1);
        q23 = &nets.Portal(2, {55, 0, 0}, c2);
        nets.PortalLink(*q21, *q23, 10);
        nets.PortalLink(*q21, *q23b, 20);
        nets.PortalLink(*q23, *q23b, 15);

        o0 = &nets.Node(3, {60, 0, 0});
        o1 = &nets.Node(3, {40, 15, 0});
        o2 = &nets.Node(3, {50, 20, 0});
        o3 = &nets.Node(3, {70, 30, 0});
        nets.Link(*o1, *o2);
        r32 = &nets.Portal(3, {55, 0, 0}, o0);
        r32b = &nets.Portal(3, {40, 10, 0}, o1);
        r34 = &nets.Portal(3, {75, 30, 0}, o3);
        nets.PortalLink(*r32, *r32b, 12);
        s43 = &nets.Portal(4, {75, 30, 0}, nullptr);

        HandNets::Partners(*p12, *q21);
        HandNets::Partners(*q23, *r32);
        HandNets::Partners(*q23b, *r32b);
        HandNets::Partners(*r34, *s43);
    }

    NavNode *h0, *h1, *h2, *c0, *c1, *c2, *o0, *o1, *o2, *o3;
    NavPortalNode *p12, *q21, *q23, *q23b, *r32, *r32b, *r34, *s43;
};

// Room 5's spot-finding net: the NPC's chain A-B-C along x, and beyond a gap an island D with
// K toward the chain and M away from it.
struct IslandNet {
    explicit IslandNet(HandNets& nets)
        : a(nets.Node(5, {0, 0, 0})), b(nets.Node(5, {10, 0, 0})), c(nets.Node(5, {20, 0, 0})),
          d(nets.Node(5, {34, 0, 0})), k(nets.Node(5, {28, 0, 0})), m(nets.Node(5, {44, 0, 0}))
    {
        nets.Chain({&a, &b, &c});
        nets.Link(d, k);
        nets.Link(d, m);
    }
    NavNode &a, &b, &c, &d, &k, &m;
};

// A context over a fake game holding the three rooms (and a room 5 for a test's own nodes).
class ThreeRoomsTest : public ::testing::Test {
protected:
    void ExpectAtRest()
    {
        for (std::int32_t room = 1; room <= 5; ++room)
            EXPECT_TRUE(SlotsAtRest(game_.Room(room))) << "room " << room;
    }

    FakeGame game_;
    std::unique_ptr<AIContext> context_ = AIContext::Create(game_.Owner(), FakeGame::Table());
    ThreeRooms rooms_{game_};
    HandNets nets_{game_};
};
