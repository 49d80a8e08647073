/*
 * Checks the data structures of a navigation net on small nets put together by hand, with no level
 * or builder involved. AddNode and AddPortalNode put nodes into a net's two owning lists; links
 * are then made with a bare new and belong to the nodes they join, so no test deletes one. The
 * tests follow what deletion does to link chains and partners, how the nearest node is chosen, how
 * list positions compare, end and take the mutex, and which bytes a node writes.
 */
#include "aibridge/NavNet.h"

#include "core/BinaryStream.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The links of a node's chain, walked as the AI library walks them.
std::vector<NavLink*> Chain(const NavNode& node, NavLink* head)
{
    std::vector<NavLink*> links;
    // A link sits in one chain at each of its ends, so the next link depends on which node is
    // asking.
    for (NavLink* link = head; link; link = link->NextFor(node))
        links.push_back(link);
    return links;
}

NavNode& AddNode(NavNet& net, const Vertex3& position)
{
    net.nodes.push_back(std::make_unique<NavNode>(position, 4.0f, 7.0f));
    return *net.nodes.back();
}

NavPortalNode& AddPortalNode(NavNet& net, const Vertex3& position, std::int32_t room)
{
    net.portalNodes.push_back(std::make_unique<NavPortalNode>(position, 4.0f, 7.0f, nullptr, room));
    // The list holds plain NavNode pointers; the cast holds only because the element just added
    // was made as a NavPortalNode.
    return static_cast<NavPortalNode&>(*net.portalNodes.back());
}

TEST(NavNetTest, NewNetIsEmpty)
{
    const NavNet net;
    EXPECT_EQ(net.room, nullptr);
    EXPECT_EQ(net.roomTemplate, nullptr);
    EXPECT_EQ(net.spacing, 0.0f);
    EXPECT_TRUE(net.nodes.empty());
    EXPECT_TRUE(net.portalNodes.empty());
}

TEST(NavNetTest, LinksJoinChainsAndGoWithEitherNode)
{
    NavNet net;
    NavNode& a = AddNode(net, {0, 0, 0});
    NavNode& b = AddNode(net, {3, 4, 0});
    NavNode& c = AddNode(net, {0, 0, 2});
    // With no length given a link takes the straight distance, here 5 from sides 3 and 4. The 9
    // given for ac stands although its nodes are only 2 apart.
    auto* ab = new NavLink(a, b, 4.0f, 7.0f);
    auto* ac = new NavLink(a, c, 4.0f, 7.0f, 9.0f);
    auto* bc = new NavLink(b, c, 4.0f, 7.0f);
    EXPECT_EQ(ab->length, 5.0f);
    EXPECT_EQ(ac->length, 9.0f);
    EXPECT_EQ(ab->state, 0);
    // Newest first.
    EXPECT_EQ(Chain(a, a.links), (std::vector<NavLink*>{ac, ab}));
    EXPECT_EQ(Chain(b, b.links), (std::vector<NavLink*>{bc, ab}));
    EXPECT_EQ(Chain(c, c.links), (std::vector<NavLink*>{bc, ac}));
    EXPECT_EQ(ab->OtherEnd(a), &b);
    EXPECT_EQ(ab->OtherEnd(b), &a);

    // Deleting a node deletes its links out of the other nodes' chains.
    net.nodes.pop_front();
    // ab and ac were deleted along with a, so from here only bc may still be followed.
    EXPECT_EQ(Chain(b, b.links), (std::vector<NavLink*>{bc}));
    EXPECT_EQ(Chain(c, c.links), (std::vector<NavLink*>{bc}));
}

TEST(NavNetTest, DestructorDeletesBothListsAndThePartnerForgetsItsPortalNode)
{
    NavNet neighbour;
    NavPortalNode& across = AddPortalNode(neighbour, {10, 0, 0}, 2);
    NavNode& beyond = AddNode(neighbour, {12, 0, 0});
    new NavLink(across, beyond, 4.0f, 7.0f);
    {
        // The inner scope destroys this net while neighbour lives on, so the checks after it see
        // what the destructor did to the other side.
        NavNet net;
        NavNode& floor = AddNode(net, {0, 0, 0});
        NavNode& other = AddNode(net, {5, 0, 0});
        new NavLink(floor, other, 4.0f, 7.0f);
        NavPortalNode& door = AddPortalNode(net, {10, 0, 0}, 1);
        NavPortalNode& hatch = AddPortalNode(net, {0, 10, 0}, 1);
        new NavLink(door, other, 4.0f, 7.0f);
        new NavLink(hatch, floor, 4.0f, 7.0f);
        // The final true puts the link into both nodes' portalLinks chains. In the ordinary chain
        // it would be the newest and so the head, and door.links would no longer lead to other.
        auto* through = new NavLink(door, hatch, 8.0f, 7.0f, 1e8f, true);
        EXPECT_EQ(Chain(door, door.portalLinks), (std::vector<NavLink*>{through}));
        EXPECT_EQ(Chain(hatch, hatch.portalLinks), (std::vector<NavLink*>{through}));
        EXPECT_EQ(door.links->OtherEnd(door), &other);

        door.partner = &across;
        across.partner = &door;
        // Seen from the other side, the partner counts as the portal node itself.
        EXPECT_EQ(door.links->OtherEnd(across), &other);
        EXPECT_TRUE(door.IsPortal());
        EXPECT_FALSE(floor.IsPortal());
    }
    // A partner is a plain pointer across two nets, so the dying node has to clear it or across
    // would point at freed memory.
    EXPECT_EQ(across.partner, nullptr);
    // The link to beyond lies wholly within neighbour and must survive.
    EXPECT_EQ(Chain(across, across.links).size(), 1u);
}

TEST(NavNetTest, LinksThatCannotBeAreRefused)
{
    NavNet net;
    NavNode& a = AddNode(net, {0, 0, 0});
    NavNode& b = AddNode(net, {1, 0, 0});
    NavPortalNode& p = AddPortalNode(net, {2, 0, 0}, 1);
    EXPECT_THROW(NavLink(a, a, 4.0f, 7.0f), std::invalid_argument);
    // Only a portal node has a portalLinks chain, so a plain node cannot be an end of a portal
    // link.
    EXPECT_THROW(NavLink(a, p, 8.0f, 7.0f, 0.0f, true), std::invalid_argument);
    // A refusal must come before the link joins a chain; otherwise the node would keep a pointer
    // to a link that was never completed.
    EXPECT_EQ(a.links, nullptr);
    EXPECT_EQ(p.portalLinks, nullptr);
    new NavLink(a, b, 4.0f, 7.0f);
    EXPECT_NE(a.links, nullptr);
}

TEST(NavNetTest, NearestNodeFirstInListOrderAndNoneFarAway)
{
    NavNet net;
    EXPECT_EQ(net.FindNearest({0, 0, 0}), nullptr);
    EXPECT_TRUE(net.FindNearestIter({0, 0, 0}).AtEnd());
    NavNode& a = AddNode(net, {3, 0, 0});
    NavNode& b = AddNode(net, {-3, 0, 0});
    NavNode& c = AddNode(net, {0, 1, 0});
    // The distances are 3, 3 and 1. From (0, -4, 0) below, all three nodes are exactly 5 away,
    // which leaves list order to decide.
    EXPECT_EQ(net.FindNearest({0, 0, 0}), &c);
    // Equally near: the first in list order.
    EXPECT_EQ(net.FindNearest({0, -4, 0}), &a);
    EXPECT_EQ(net.FindNearest({-2, 0, 0}), &b);
    NavNodeIterator at = net.FindNearestIter({-2, 0, 0});
    EXPECT_EQ(*at, &b);
    // 1e4 away and beyond is no node's neighbourhood.
    EXPECT_EQ(net.FindNearest({10003, 0, 0}), nullptr);
    // The limit itself is excluded: a is exactly 1e4 from x 10003, and about 9999.9 from here.
    EXPECT_EQ(net.FindNearest({10002.9f, 0, 0}), &a);
}

TEST(NavNetTest, EraseDeletesTheNodeWithItsLinksAndEndsThePosition)
{
    NavNet net;
    NavNode& a = AddNode(net, {0, 0, 0});
    NavNode& b = AddNode(net, {5, 0, 0});
    // This third node follows the erased one, which shows that Erase moves the position to the end
    // and not to the next node. A loop cannot carry on from it.
    AddNode(net, {9, 0, 0});
    new NavLink(a, b, 4.0f, 7.0f);
    NavNodeIterator at = net.FindNearestIter({5, 0, 0});
    net.Erase(at);
    EXPECT_TRUE(at.AtEnd());
    EXPECT_TRUE(at == NavNodeIterator::End(net.nodes));
    EXPECT_EQ(net.nodes.size(), 2u);
    EXPECT_EQ(a.links, nullptr);
    // At the end, and for a default position, nothing happens.
    net.Erase(at);
    NavNodeIterator none;
    net.Erase(none);
    EXPECT_EQ(net.nodes.size(), 2u);
}

TEST(NavNetTest, PositionsWalkAListAndTakeItsMutex)
{
    NavNet net;
    NavNode& a = AddNode(net, {0, 0, 0});
    NavNode& b = AddNode(net, {1, 0, 0});
    std::vector<NavNode*> walked;
    for (NavNodeIterator at = NavNodeIterator::Begin(net.nodes); at != NavNodeIterator::End(net.nodes); ++at)
        walked.push_back(*at);
    EXPECT_EQ(walked, (std::vector<NavNode*>{&a, &b}));
    // Positions in different lists, or a default one, never meet.
    EXPECT_TRUE(NavNodeIterator::Begin(net.portalNodes) == NavNodeIterator::End(net.portalNodes));
    // Both are end positions, yet they differ, because a position also compares the list it
    // belongs to.
    EXPECT_FALSE(NavNodeIterator::End(net.portalNodes) == NavNodeIterator::End(net.nodes));
    EXPECT_TRUE(NavNodeIterator() == NavNodeIterator());
    EXPECT_FALSE(NavNodeIterator() == NavNodeIterator::End(net.nodes));
    EXPECT_TRUE(NavNodeIterator().AtEnd());

    // Without a mutex the lock holds nothing; with one, every list's positions take it.
    EXPECT_FALSE(NavNodeIterator::Begin(net.nodes).Lock().owns_lock());
    EXPECT_FALSE(NavNodeIterator().Lock().owns_lock());
    NavMutex mutex;
    net.SetMutex(&mutex);
    for (NavNodeList* list : {&net.nodes, &net.portalNodes}) {
        // The lock comes through the list and not through a node, so an end position will do, even
        // in the empty portal list.
        std::unique_lock<NavMutex> held = NavNodeIterator::End(*list).Lock();
        EXPECT_TRUE(held.owns_lock());
        EXPECT_EQ(held.mutex(), &mutex);
    }
}

TEST(NavNodeTest, RecordIsHeaderPositionSizeAndClearance)
{
    const NavNode node({1.5f, -2.0f, 3.25f}, 45.0f, 7.0f);
    EXPECT_EQ(node.TypeId(), 48);
    std::ostringstream expected;
    BinaryWriter writer(expected);
    for (std::int32_t v : {48, 1})
        writer.WriteInt32(v);
    // Two 4-byte integers and five 4-byte floats make the 28 bytes checked below.
    for (float v : {1.5f, -2.0f, 3.25f, 45.0f, 7.0f})
        writer.WriteFloat(v);
    std::ostringstream written;
    node.Write(written);
    EXPECT_EQ(written.str(), expected.str());
    EXPECT_EQ(written.str().size(), 28u);
    // Every search slot starts reset.
    for (const NavSearchSlot& slot : node.searchSlots) {
        EXPECT_EQ(slot.g, 1e8f);
        EXPECT_EQ(slot.h, 1e8f);
        EXPECT_EQ(slot.f, 1e8f);
        EXPECT_EQ(slot.state, 0);
        EXPECT_EQ(slot.parent, nullptr);
    }
}

} // namespace
