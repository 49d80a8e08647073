// The AI's queries over the game's nav nodes: each walks a room's lists through the game's
// iterators, holding the nav mutex for the whole walk, and gives up as soon as the AI is stopping.
#include "ai/runtime/NodeQueries.h"

#include "ai/AIContext.h"
#include "ai/runtime/AiNumbers.h"
#include "ai/runtime/AiVector.h"
#include "ai/runtime/NodeHeap.h"
#include "ai/runtime/NodeWalk.h"

#include <cmath>
#include <functional>

namespace {

// The AI's view of an NPC that may be missing: no NPC has no flags.
bool IsDisabled(const NpcRecord* npc)
{
    return npc && (npc->flags & kFlagDisabled) != 0;
}

// The node at the far end of the portal's first link; null when the portal has no link, or when
// that link has no far end.
NavNode* FloorNodeOf(const NavNode& portal)
{
    return portal.links ? portal.links->OtherEnd(portal) : nullptr;
}

} // namespace

// heights[0] holds the count and the candidates follow from index 1. The strict comparison keeps
// the earlier of two equally near heights: with point.z 10 and heights {3, 4, 12, 8} the distances
// are 6, 2 and 2, so z becomes 12. On false the point is unchanged.
bool PickNearestHeight(const float* heights, Vertex3& point)
{
    if (!heights)
        return false;
    const float count = heights[0];
    // Also a count that is not a number.
    if (!(count >= 1.0f))
        return false;
    // The limit is compared as a float before the conversion, so a huge count is never turned into
    // an int and the loop stays within kMaxHeightCandidates entries.
    const int last = count > static_cast<float>(kMaxHeightCandidates) ? kMaxHeightCandidates : TruncToInt(count);
    float best = kSearchReset;
    float chosen = kSearchReset;
    for (int i = 1; i <= last; ++i) {
        const float d = std::fabs(point.z - heights[i]);
        if (d < best) {
            best = d;
            chosen = heights[i];
        }
    }
    // Still the start value when no candidate lay nearer than kSearchReset; a height that is not a
    // number fails the comparison too and ends here.
    if (chosen == kSearchReset)
        return false;
    point.z = chosen;
    return true;
}

// Neighbours are matched by exact position, not by pointer, so the caller needs no node for the
// far end.
bool NavNodeHasLinkTo(const NavNode* node, const Vertex3& point)
{
    if (!node)
        return false;
    for (const NavLink* link = node->links; link; link = link->NextFor(*node)) {
        const NavNode* other = link->OtherEnd(*node);
        if (other && other->position == point)
            return true;
    }
    return false;
}

int NavNodeLinkCount(const NavNode* node)
{
    if (!node)
        return 0;
    int count = 0;
    for (const NavLink* link = node->links; link; link = link->NextFor(*node)) {
        // A link without a far end is not counted. NearestNode and RoomHasPortalTo ask for at
        // least 2, which leaves out nodes at the end of a single link.
        if (link->OtherEnd(*node))
            ++count;
    }
    return count;
}

// The index of the room behind the portal, 0 for a portal without a partner. NearestPortalNode
// also returns 0 for "none", so its callers can't tell the two apart.
std::int32_t PortalValue(const NavPortalNode& node)
{
    return node.partner ? node.partner->roomIndex : 0;
}

// The room's end iterator supplies the mutex, which is remembered for the overload without a room.
// Queries here call one another and PathDistance while holding the lock, so the same thread must
// be able to take NavMutex again.
std::unique_lock<NavMutex> AIContext::LockNav(std::int32_t room)
{
    const NavNodeIterator end = callbacks_.navNodeEnd(owner_, room);
    if (end.List() && end.List()->mutex)
        navMutex_.store(end.List()->mutex);
    return end.Lock();
}

// Locks the mutex that LockNav(room) stored last. Until one has been stored the returned lock is
// empty and holds nothing.
std::unique_lock<NavMutex> AIContext::LockNav()
{
    NavMutex* mutex = navMutex_.load();
    return mutex ? std::unique_lock<NavMutex>(*mutex) : std::unique_lock<NavMutex>();
}

int AIContext::CountLinks(const NavNode* node)
{
    return NavNodeLinkCount(node);
}

// Looks for a node in a box centred on the point, width across and height tall: 50 and 180 reach
// 25 to each side and 90 up and down. Ordinary nodes go first; the portal list is walked when none
// of them fits, so a nearer portal loses to an ordinary node in the box. A node exactly at the
// point ends the search at once.
NavNode* AIContext::NodeForPosition(const Vertex3& point, std::int32_t room, float width, float height)
{
    const auto nav = LockNav(room);
    const Vertex3 half{width / 2.0f, width / 2.0f, height / 2.0f};
    const BBox box(point - half, point + half);
    for (const bool portals : {false, true}) {
        NavNode* best = nullptr;
        float bestDistance = kSearchReset;
        for (NodeWalk walk(*this, room, portals); !walk.Done(); walk.Next()) {
            if (Stopping())
                return nullptr;
            NavNode& node = walk.Node();
            if (node.position == point)
                return &node;
            if (!box.Contains(node.position))
                continue;
            const float d = Distance(node.position, point);
            if (d < bestDistance) {
                bestDistance = d;
                best = &node;
            }
        }
        if (best)
            return best;
    }
    return nullptr;
}

// Has no box, so the result may be far away or not reachable on foot. Attach uses it as its last
// resort. A node exactly at the point is taken whatever its links; others need at least two.
NavNode* AIContext::NearestNode(const Vertex3& point, std::int32_t room)
{
    const auto nav = LockNav(room);
    NavNode* best = nullptr;
    float bestDistance = kSearchReset;
    for (NodeWalk walk(*this, room, false); !walk.Done(); walk.Next()) {
        if (Stopping())
            return nullptr;
        NavNode& node = walk.Node();
        if (node.position == point)
            return &node;
        if (CountLinks(&node) < 2)
            continue;
        const float d = Distance(node.position, point);
        if (d < bestDistance) {
            bestDistance = d;
            best = &node;
        }
    }
    return best;
}

// Finds the link from both ends and changes nothing unless both walks succeed. The points need not
// be exact, as NodeForPosition resolves them within the width and height given.
void AIContext::ClearLinkBetween(const Vertex3& a, const Vertex3& b, std::int32_t room, float width, float height)
{
    const auto nav = LockNav(room);
    NavNode* nodeA = NodeForPosition(a, room, width, height);
    NavNode* nodeB = NodeForPosition(b, room, width, height);
    if (!nodeA || !nodeB || !nodeA->links)
        return;
    for (NavLink* fromA = nodeA->links; fromA; fromA = fromA->NextFor(*nodeA)) {
        const NavNode* otherA = fromA->OtherEnd(*nodeA);
        if (!otherA || !(otherA->position == nodeB->position))
            continue;
        for (NavLink* fromB = nodeB->links; fromB; fromB = fromB->NextFor(*nodeB)) {
            const NavNode* otherB = fromB->OtherEnd(*nodeB);
            if (otherB && otherB->position == nodeA->position) {
                // The link stays in the chains of both nodes, so CountLinks still counts it; just
                // its width changes. It makes no difference whether the two walks met one shared
                // link or two.
                fromA->width = 0.0f;
                fromB->width = 0.0f;
                return;
            }
        }
    }
}

// Considers portals that are nearer to the NPC in a straight line than the point is, and picks the
// shortest walk among them. With the point 500 away, a portal at 300 with a walk of 900 loses to
// one at 400 with a walk of 600, and one at 500 is not considered.
std::int32_t AIContext::NearestPortalNode(const NpcRecord* npc, const Vertex3& point)
{
    if (!npc)
        return 0;
    const auto nav = LockNav(npc->room);
    const float pointDistance = Distance(npc->position, point);
    const NavPortalNode* best = nullptr;
    std::int32_t bestDistance = TruncToInt(kSearchReset);
    for (NodeWalk walk(*this, npc->room, true); !walk.Done(); walk.Next()) {
        // The cast below is valid only for nodes that pass this test.
        if (!walk.Node().IsPortal())
            continue;
        if (Stopping() || IsDisabled(npc))
            return 0;
        const auto& node = static_cast<const NavPortalNode&>(walk.Node());
        if (!(Distance(npc->position, node.position) < pointDistance))
            continue;
        const std::int32_t d = receiver.PathDistance(npc, npc->position, node.position, npc->room, false);
        // PathDistance answers 0 for no path, so 0 must not win as the shortest.
        if (d != 0 && d < bestDistance) {
            bestDistance = d;
            best = &node;
        }
    }
    return best ? PortalValue(*best) : 0;
}

bool AIContext::RoomHasPortalTo(std::int32_t room, std::int32_t portalValue)
{
    const auto nav = LockNav(room);
    for (NodeWalk walk(*this, room, true); !walk.Done(); walk.Next()) {
        if (!walk.Node().IsPortal())
            continue;
        if (Stopping())
            return false;
        const auto& node = static_cast<const NavPortalNode&>(walk.Node());
        // The portal counts when its floor node joins the rest of the room's net.
        if (PortalValue(node) == portalValue && CountLinks(FloorNodeOf(node)) >= 2)
            return true;
    }
    return false;
}

// The walk goes on after the first match to prove that it is the only one. Null therefore means
// none, several, or a search given up.
NavPortalNode* AIContext::SingleReachablePortal(const NpcRecord* npc, std::int32_t portalValue)
{
    if (!npc)
        return nullptr;
    const auto nav = LockNav(npc->room);
    NavPortalNode* found = nullptr;
    for (NodeWalk walk(*this, npc->room, true); !walk.Done(); walk.Next()) {
        if (!walk.Node().IsPortal())
            continue;
        if (Stopping() || IsDisabled(npc))
            return nullptr;
        auto& node = static_cast<NavPortalNode&>(walk.Node());
        if (PortalValue(node) != portalValue)
            continue;
        if (receiver.PathDistance(npc, npc->position, node.position, npc->room, false) == 0)
            continue;
        if (found)
            return nullptr;
        found = &node;
    }
    return found;
}

// Picks the portal of the room with the lowest cost. In the target room that is the walk from the
// point; elsewhere the portal search's route cost to the target room is added. A walk of 300 plus
// a route of 900 loses to 700 plus 400, and cost becomes 1100.
NavPortalNode* AIContext::RouteThroughPortals(const NpcRecord* npc, const Vertex3& point, std::int32_t room,
                                              std::int32_t targetRoom, std::int32_t& cost, NavNode* target)
{
    const auto nav = LockNav(room);
    // A point whose x is kSearchReset means no starting place: the walk to the portal is left out
    // and the route cost alone decides.
    const bool unset = point.x == kSearchReset;
    NavPortalNode* best = nullptr;
    float bestCost = kSearchReset;
    for (NodeWalk walk(*this, room, true); !walk.Done(); walk.Next()) {
        if (!walk.Node().IsPortal())
            continue;
        if (Stopping() || IsDisabled(npc))
            return nullptr;
        auto& node = static_cast<NavPortalNode&>(walk.Node());
        // The point is already at this portal. It returns without writing cost, which keeps the
        // caller's value.
        if (node.position == point)
            return &node;
        if (room == targetRoom) {
            if (unset)
                continue;
            const std::int32_t d = receiver.PathDistance(npc, point, node.position, room, false);
            if (d != 0 && static_cast<float>(d) < bestCost) {
                bestCost = static_cast<float>(d);
                best = &node;
            }
            continue;
        }
        std::int32_t d = 0;
        if (!unset) {
            d = receiver.PathDistance(npc, point, node.position, room, false);
            if (d == 0)
                continue;
        }
        std::int32_t steps = 0;
        std::int32_t routeCost = 0;
        if (secondSearches[0].Search(npc, &node, targetRoom, steps, routeCost, 0, target).empty())
            continue;
        // Added in 64 bits, as the sum of two 32-bit distances may overflow.
        const std::int64_t total = static_cast<std::int64_t>(routeCost) + d;
        if (total != 0 && static_cast<float>(total) < bestCost) {
            bestCost = static_cast<float>(total);
            best = &node;
        }
    }
    // Without a priced portal cost keeps what the caller put in, so it must be set before the
    // call.
    if (bestCost != kSearchReset)
        cost = TruncToInt(bestCost);
    return best;
}

// Returns the first ordinary node that can be reached from every portal of the room, not the
// nearest or the best one. In a room without portals nothing can fail, so the first ordinary node
// is taken. It may run a path search for each pair of node and portal.
NavNode* AIContext::NodeAndPortalWalk(const NpcRecord* npc, std::int32_t room)
{
    if (room == receiver.outsideRoom)
        return nullptr;
    const auto nav = LockNav(room);
    for (NodeWalk candidates(*this, room, false); !candidates.Done(); candidates.Next()) {
        NavNode& candidate = candidates.Node();
        if (candidate.IsPortal())
            continue;
        if (Stopping() || IsDisabled(npc))
            return nullptr;
        bool fails = false;
        for (NodeWalk portals(*this, room, true); !portals.Done() && !fails; portals.Next()) {
            if (!portals.Node().IsPortal())
                continue;
            // Asked again before each path search, since PathDistance also returns 0 when stopping
            // or disabled, which would otherwise count as an unreachable node.
            if (Stopping() || IsDisabled(npc))
                return nullptr;
            fails = receiver.PathDistance(npc, portals.Node().position, candidate.position, room, false) == 0;
        }
        if (!fails)
            return &candidate;
    }
    return nullptr;
}

// Prefers the first unoccupied node in the box. When all are occupied it settles for the last one
// seen and still returns true, so true does not promise a free place. False leaves the point
// unchanged.
bool AIContext::FreeNodeNear(const BBox& box, std::int32_t room, Vertex3& point)
{
    const auto nav = LockNav(room);
    Vertex3 remembered = point;
    for (NodeWalk walk(*this, room, false); !walk.Done(); walk.Next()) {
        if (Stopping())
            return false;
        const Vertex3 position = walk.Node().position;
        if (!box.Contains(position))
            continue;
        remembered = position;
        if (!registry.IsPointOccupied(position, room, 0)) {
            point = position;
            return true;
        }
    }
    // Equal when the box held no node, or when the last occupied one is where the point already
    // was: there is nothing to move to.
    if (remembered == point)
        return false;
    point = remembered;
    return true;
}

// The predicate is called with the nav mutex held and only for portals that have a partner, so it
// may use node.partner without a test.
NavPortalNode* AIContext::FirstPairedPortal(std::int32_t room, const std::function<bool(const NavPortalNode&)>& wanted)
{
    const auto nav = LockNav(room);
    for (NodeWalk walk(*this, room, true); !walk.Done(); walk.Next()) {
        if (Stopping())
            return nullptr;
        if (!walk.Node().IsPortal())
            continue;
        auto& node = static_cast<NavPortalNode&>(walk.Node());
        if (node.partner && wanted(node))
            return &node;
    }
    return nullptr;
}

// When several portals lead to the other room, the first in list order is returned, with no check
// that it can be reached.
NavPortalNode* AIContext::PortalNodeFor(std::int32_t room, std::int32_t otherRoom)
{
    return FirstPairedPortal(room,
                             [otherRoom](const NavPortalNode& node) { return node.partner->roomIndex == otherRoom; });
}

NavPortalNode* AIContext::PortalNodeAt(std::int32_t room, const Vertex3& point)
{
    return FirstPairedPortal(room, [&point](const NavPortalNode& node) { return node.position == point; });
}
