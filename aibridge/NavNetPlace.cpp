// Placing and linking nodes, and the game's own path search.
#include "aibridge/NavNet.h"

#include "aibridge/AiCallbacks.h"

#include "aibridge/NavChains.h"
#include "world/Contact.h"
#include "world/Drawable.h"
#include "world/FloorRegions.h"
#include "world/RoomTemplate.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <queue>
#include <vector>

namespace {

// A point on the floor within this of a node's position is where the node stands.
constexpr float SamePlace = 0.015625f;
// Links reach about two spacings: the neighbours of a grid, never the nodes beyond them.
constexpr float LinkReach = 1.993f;
// A floor this far above or below a point may carry its node; so may a link climb this steeply.
constexpr float StepHeight = 3.0f;
// Closer than this (squared) two nodes never link; a slope is judged only over this far.
constexpr float MinLinkDistance = 0.5f;
constexpr float MinSlopeDistance = 0.04f;
// Links are tested this far above the floor, where a walker's body is.
constexpr float BodyHeight = 3.0f;
// The floor walk between two linked nodes: storeys this far apart are apart, and a gap as wide as
// half the width stops it.
constexpr float FloorClimbLimit = 7.0f;
constexpr float FloorWalkWidth = 4.0f;
// Of a point's floors, PlaceNode looks at no more than this many.
constexpr std::size_t FloorsExamined = 49;
// The standing-room box starts this far above the floor and ends this far above it.
constexpr float StandingLow = 2.0f;
constexpr float StandingHigh = 6.0f;

float Distance(const Vertex3& a, const Vertex3& b)
{
    return std::sqrt((a - b).LengthSquared());
}

} // namespace

bool NavNet::CanLink(const Vertex3& a, const Vertex3& b) const
{
    if ((a - b).LengthSquared() < MinLinkDistance)
        return false;
    if (!roomTemplate)
        return true;
    const Vertex3 raise{0.0f, 0.0f, BodyHeight};
    if (roomTemplate->objects && roomTemplate->objects->SegmentHitsAny(0.0f, a + raise, b + raise, nullptr))
        return false;
    return roomTemplate->FloorPathExists(a, b, FloorClimbLimit, FloorWalkWidth);
}

int NavNet::ConnectNode(NavNode& node, float linkSpacing)
{
    const float reach = linkSpacing * LinkReach;
    const float limit = reach * reach;
    const float steepest = floorSin * floorSin;
    int made = 0;
    for (const auto& candidate : nodes) {
        NavNode& c = *candidate;
        if (&c == &node)
            continue;
        const float dz = node.position.z - c.position.z;
        const float d2 = (node.position - c.position).LengthSquared();
        if (d2 > limit)
            continue;
        if (!(std::fabs(dz) <= StepHeight || (d2 >= MinSlopeDistance && dz * dz / d2 <= steepest)))
            continue;
        if (node.IsPortal() || c.IsPortal() || !CanLink(node.position, c.position))
            continue;
        // Node A is the lower one.
        if (dz >= 0.0f)
            JoinNodes(c, node);
        else
            JoinNodes(node, c);
        ++made;
    }
    return made;
}

NavNode* NavNet::PlaceNodeAt(const Vertex3& point, float linkSpacing, float size, float clearance)
{
    if (NavNode* near = FindNearest(point); near && (near->position - point).LengthSquared() <= SamePlace)
        return near;
    auto made = std::make_unique<NavNode>(point, size, clearance);
    ConnectNode(*made, linkSpacing);
    nodes.push_back(std::move(made));
    return nodes.back().get();
}

NavNode* NavNet::PlaceNode(NavNodeIterator& out, const Vertex3& point, bool noFloorCheck, float size, float clearance,
                           float* heights)
{
    out = NavNodeIterator::End(nodes);
    std::vector<float> floors;
    if (roomTemplate && (!noFloorCheck || heights))
        floors = roomTemplate->FloorHeightsAt(point);
    if (heights) {
        // The buffer holds the count and at most kNavHeightBufferFloats - 1 heights.
        const std::size_t kept = std::min<std::size_t>(floors.size(), kNavHeightBufferFloats - 1);
        heights[0] = static_cast<float>(kept);
        std::copy_n(floors.begin(), kept, heights + 1);
    }
    if (!noFloorCheck) {
        bool found = false;
        const std::size_t examined = std::min(floors.size(), FloorsExamined);
        for (std::size_t k = 0; k < examined && !found; ++k) {
            if (!(std::fabs(floors[k] - point.z) <= StepHeight))
                continue;
            found = k + 1 == floors.size() || floors[k + 1] - floors[k] >= clearance;
        }
        if (!found)
            return nullptr;
    }
    auto made = std::make_unique<NavNode>(point, size, clearance);
    if (ConnectNode(*made, spacing) == 0)
        return nullptr;
    nodes.push_back(std::move(made));
    out = NavNodeIterator(nodes, std::prev(nodes.end()));
    return nodes.back().get();
}

NavNode* NavNet::PlaceNodes(NavNodeIterator& out, const Vertex3& point, bool noFloorCheck)
{
    return PlaceNode(out, point, noFloorCheck, NodeSize, NodeClearance);
}

bool NavNet::HasStandingRoom(const Vertex3& point, float width) const
{
    if (!roomTemplate)
        return false;
    // Every region over the point asks about the same box: one answer serves them all.
    const bool onFloor = std::ranges::any_of(roomTemplate->floorRegions,
                                             [&point](const auto& region) { return region->ContainsPoint(point); });
    if (!onFloor)
        return false;
    if (!roomTemplate->objects)
        return true;
    const BBox body({point.x - width / 2.0f, point.y - width / 2.0f, point.z + StandingLow},
                    {point.x + width / 2.0f, point.y + width / 2.0f, point.z + StandingHigh});
    SweepResult contact;
    return !roomTemplate->objects->Collide(0.0f, body, Vertex3(), floorCos, contact);
}

void NavNet::LinkInOctant(NavNode& node, int octant)
{
    if (!OctantFree(node, octant))
        return;
    // The nearest node in the octant that may be reached; the first in list order of equally near
    // ones. Taken nearest first from a heap, so the link test runs only until one passes.
    struct Candidate {
        float distance;
        std::size_t order;
        NavNode* node;
    };
    const auto farther = [](const Candidate& x, const Candidate& y) {
        return x.distance > y.distance || (x.distance == y.distance && x.order > y.order);
    };
    std::vector<Candidate> candidates;
    for (const auto& c : nodes) {
        const float distance = (c->position - node.position).LengthSquared();
        if (c.get() != &node && distance < NoPath && OctantContains(node.position, c->position, octant))
            candidates.push_back({distance, candidates.size(), c.get()});
    }
    std::ranges::make_heap(candidates, farther);
    NavNode* best = nullptr;
    while (!candidates.empty() && !best) {
        std::ranges::pop_heap(candidates, farther);
        if (CanLink(node.position, candidates.back().node->position))
            best = candidates.back().node;
        candidates.pop_back();
    }
    if (!best || !OctantFree(*best, (octant + 4) % 8))
        return;
    if (best->position.z >= node.position.z)
        JoinNodes(node, *best);
    else
        JoinNodes(*best, node);
}

void NavNet::LinkOctants()
{
    for (const auto& node : nodes) {
        for (int octant = 0; octant < 8; ++octant)
            LinkInOctant(*node, octant);
    }
}

float NavNet::FindPath(NavNode& from, NavNode& to)
{
    // Open entries carry the cost they were queued with; one whose node has since been reached
    // more cheaply (and queued again) is stale and skipped.
    struct Entry {
        float f;
        float g;
        std::uint64_t order;
        NavNode* node;
        bool operator>(const Entry& other) const { return f > other.f || (f == other.f && order > other.order); }
    };
    std::priority_queue<Entry, std::vector<Entry>, std::greater<>> open;
    // Every node the search wrote to, to be reset afterwards whatever happens.
    std::vector<NavNode*> touched;
    std::uint64_t order = 0;
    const auto reach = [&](NavNode& n, float g, NavNode* parent) {
        if (n.searchState == 0)
            touched.push_back(&n);
        n.g = g;
        n.h = Distance(n.position, to.position);
        n.f = n.g + n.h;
        n.parent = parent;
        n.searchState = 1;
        open.push({n.f, n.g, order++, &n});
    };
    const auto search = [&]() -> float {
        from.searchState = 0;
        reach(from, 0.0f, nullptr);
        while (!open.empty()) {
            const Entry entry = open.top();
            open.pop();
            NavNode& node = *entry.node;
            if (node.searchState != 1 || entry.g != node.g)
                continue;
            if (&node == &to)
                return node.g;
            node.searchState = 2;
            for (const NavLink* link = node.links; link; link = link->NextFor(node)) {
                NavNode& next = *link->OtherEnd(node);
                const float cost = node.g + link->length;
                // A node already reached as cheaply is left as it is; a cheaper way (re)opens it.
                if (next.searchState != 0 && cost >= next.g)
                    continue;
                reach(next, cost, &node);
            }
        }
        return NoPath;
    };
    const auto reset = [&touched] {
        for (NavNode* n : touched) {
            n->g = n->h = n->f = 0.0f;
            n->searchState = 0;
            n->parent = nullptr;
        }
    };
    try {
        const float result = search();
        reset();
        return result;
    } catch (...) {
        reset();
        throw;
    }
}
