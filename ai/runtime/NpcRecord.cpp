/*
 * Carries a character's movement plan on two levels: a route of portal nodes from room to room,
 * and a path of points within one room. Both are replaced whole and then used up, the route by
 * dropping its leading nodes, the path by moving an index forward. Nothing here takes a lock, so
 * the caller holds the registry's world lock.
 */
#include "ai/runtime/NpcRecord.h"

#include "aibridge/NavNode.h"
#include "core/BBox.h"

#include <utility>

void NpcRecord::SetRoute(std::vector<NavPortalNode*> nodes)
{
    route = std::move(nodes);
    routeIndex = 0;
}

NavPortalNode* NpcRecord::RouteFront() const
{
    return route.empty() ? nullptr : route.front();
}

NavPortalNode* NpcRecord::NextRouteNode()
{
    if (route.empty())
        return nullptr;
    // Through the last portal lies the route's end: already there, the route is done. A portal
    // leading nowhere ends nowhere.
    const NavPortalNode* last = route.back();
    if (last && last->partner && last->partner->roomIndex == room)
        return nullptr;
    std::size_t dropped = 0;
    // In room 5, a route through rooms 3, 5, 7 loses its first node and returns the second. Null
    // entries go too, and a route with no node in the room ends up empty.
    while (dropped < route.size() && !(route[dropped] && route[dropped]->roomIndex == room))
        ++dropped;
    route.erase(route.begin(), route.begin() + static_cast<std::ptrdiff_t>(dropped));
    routeIndex = 0;
    return route.empty() ? nullptr : route.front();
}

void NpcRecord::ClearRoute()
{
    route.clear();
    route.shrink_to_fit();
    routeIndex = 0;
}

void NpcRecord::SetPath(std::vector<Vertex3> points)
{
    path = std::move(points);
    pathIndex = 0;
}

Vertex3 NpcRecord::TakePath(std::vector<Vertex3> points, const Vertex3& end)
{
    SetPath(std::move(points));
    destination = end;
    destinationRoom = room;
    // The argument end only serves an empty path.
    waypoint = NextPathPoint().value_or(path.empty() ? end : path.back());
    legStart = position;
    facing = waypoint - position;
    return waypoint;
}

std::optional<Vertex3> NpcRecord::NextPathPoint()
{
    const auto count = static_cast<std::int32_t>(path.size());
    if (pathIndex < 0 || pathIndex >= count)
        return std::nullopt;
    if (count == 1) {
        pathIndex = 1;
        return path.front();
    }
    const Vertex3 half{radius * 0.5f, radius * 0.5f, halfHeight * 0.5f};
    while (pathIndex < count) {
        const Vertex3& point = path[static_cast<std::size_t>(pathIndex)];
        // Moved on before the test, so a returned point counts as used and the next call starts
        // behind it.
        ++pathIndex;
        const BBox box(Vertex3{point.x - half.x, point.y - half.y, point.z - half.z},
                       Vertex3{point.x + half.x, point.y + half.y, point.z + half.z});
        if (!box.Contains(position))
            return point;
    }
    return std::nullopt;
}

void NpcRecord::ClearPath()
{
    path.clear();
    path.shrink_to_fit();
    pathIndex = 0;
    pathValues = {};
    hopValues = {};
}
