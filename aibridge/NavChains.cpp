#include "aibridge/NavChains.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace {

// A chain's nodes may lie this far above or below its straight line.
constexpr float ChainHeightTolerance = 2.0f;

} // namespace

bool OctantContains(const Vertex3& origin, const Vertex3& point, int octant)
{
    const float dx = point.x - origin.x;
    const float dy = point.y - origin.y;
    switch (octant) {
    case 0:
        return dx >= 0.0f && dy >= 0.0f && dy >= dx;
    case 1:
        return dx >= 0.0f && dy >= 0.0f && dy < dx;
    case 2:
        return dx >= 0.0f && dy < 0.0f && -dy < dx;
    case 3:
        return dx >= 0.0f && dy < 0.0f && -dy >= dx;
    case 4:
        return dx < 0.0f && dy < 0.0f && -dx <= -dy;
    case 5:
        return dx < 0.0f && dy < 0.0f && -dx > -dy;
    case 6:
        return dx < 0.0f && dy >= 0.0f && -dx > dy;
    case 7:
        return dx < 0.0f && dy >= 0.0f && -dx <= dy;
    default:
        return false;
    }
}

bool OctantFree(const NavNode& node, int octant)
{
    for (const NavLink* link = node.links; link; link = link->NextFor(node)) {
        if (OctantContains(node.position, link->OtherEnd(node)->position, octant))
            return false;
    }
    return true;
}

int LinkCount(const NavNode& node)
{
    int count = 0;
    for (const NavLink* link = node.links; link; link = link->NextFor(node))
        ++count;
    return count;
}

NavLink* JoinNodes(NavNode& a, NavNode& b)
{
    return new NavLink(a, b, std::min(a.size, b.size), std::min(a.clearance, b.clearance));
}

void PruneChains(NavNodeList& nodes, float tolerance)
{
    // A replacement deletes nodes further on in the list, never the one whose links are traced:
    // it is the first of its chain.
    for (const auto& node : nodes) {
        NavLink* link = node->links;
        while (link) {
            // A replacement may have deleted the link that followed: start again from the head,
            // which is the new link. Each replacement deletes a node, so this ends.
            link = TraceChain(nodes, *node, *link, tolerance) ? node->links : link->NextFor(*node);
        }
    }
}

bool TraceChain(NavNodeList& nodes, NavNode& start, NavLink& link, float tolerance)
{
    std::vector<NavNode*> chain{&start};
    NavNode* cur = &start;
    const NavLink* along = &link;
    while (true) {
        NavNode* next = along->OtherEnd(*cur);
        if (!next || std::ranges::find(chain, next) != chain.end())
            break;
        // A portal node belongs to the other list and never lies inside a chain.
        const bool passes = !next->IsPortal() && LinkCount(*next) == 2;
        if (passes) {
            const NavLink* onward = nullptr;
            for (const NavLink* l = next->links; l && !onward; l = l->NextFor(*next)) {
                if (l->OtherEnd(*next) != cur)
                    onward = l;
            }
            along = onward;
        }
        if (!ChainIsStraight(chain, *next, tolerance))
            break;
        chain.push_back(next);
        cur = next;
        if (!passes || !along)
            break;
    }
    if (chain.size() <= 2)
        return false;
    ReplaceChain(nodes, chain);
    return true;
}

bool ChainIsStraight(const std::vector<NavNode*>& chain, const NavNode& q, float tolerance)
{
    const Vertex3& a = chain.front()->position;
    const Vertex3& b = q.position;
    const float limit = tolerance * tolerance;
    for (const NavNode* n : chain) {
        const Vertex3 c = n->position.ClosestPointOnSegment(a, b);
        const float dx = c.x - n->position.x;
        const float dy = c.y - n->position.y;
        if (!(dx * dx + dy * dy <= limit) || !(std::fabs(c.z - n->position.z) <= ChainHeightTolerance))
            return false;
    }
    return true;
}

void ReplaceChain(NavNodeList& nodes, const std::vector<NavNode*>& chain)
{
    JoinNodes(*chain.front(), *chain.back());
    const std::unordered_set<const NavNode*> inner(chain.begin() + 1, chain.end() - 1);
    nodes.remove_if([&inner](const std::unique_ptr<NavNode>& node) { return inner.contains(node.get()); });
}
