// Extends MessageReceiver.
// Routes from room to room over the portals, and the free spots the behaviours walk to. Each
// operation holds the nav mutex of the NPC's room from its first look-up to its result, so no node
// it found goes away meanwhile; temporary nodes go back through their guards on every way out.
#include "ai/AIContext.h"
#include "ai/runtime/AiNumbers.h"
#include "ai/runtime/AiRandom.h"
#include "ai/runtime/AiVector.h"
#include "ai/runtime/NodeQueries.h"
#include "ai/runtime/TempNode.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <mutex>
#include <optional>
#include <vector>

namespace {

using HeightBuffer = std::array<float, kNavHeightBufferFloats>;

bool IsOff(const AIContext& context, const NpcRecord& npc)
{
    return context.Stopping() || (npc.flags & kFlagDisabled) != 0;
}

// A point that names no spot: the room picks one instead.
bool NamesNoSpot(const Vertex3& point)
{
    return point.x == kUnsetCoordinate || point.y == kUnsetCoordinate || point == Vertex3{};
}

// The node whose box round the point holds it, else the room's nearest.
NavNode* NodeNear(AIContext& context, const NpcRecord& npc, const Vertex3& point, std::int32_t room)
{
    if (NavNode* node = context.NodeForPosition(point, room, npc.radius, npc.halfHeight))
        return node;
    return context.NearestNode(point, room);
}

// The first node linked to the portal's partner: where the portal leads in the next room.
NavNode* FarSideOf(const NavPortalNode& portal)
{
    const NavPortalNode* partner = portal.partner;
    if (!partner)
        return nullptr;
    for (const NavLink* link = partner->links; link; link = link->NextFor(*partner)) {
        if (NavNode* other = link->OtherEnd(*partner))
            return other;
    }
    return nullptr;
}

// A temporary node at the point, placed with the floor check, else at the floor height nearest
// to the point's z (which the point then takes); null when the game places none.
NavNode* PlaceOnFloor(TempNode& temp, Vertex3& point)
{
    HeightBuffer heights{};
    if (NavNode* node = temp.Place(point, false, heights.data()))
        return node;
    Vertex3 onFloor = point;
    if (!PickNearestHeight(heights.data(), onFloor))
        return nullptr;
    NavNode* node = temp.Place(onFloor, true, nullptr);
    if (node)
        point = onFloor;
    return node;
}

std::int32_t SaturatedSum(std::int32_t a, std::int32_t b)
{
    const std::int64_t sum = static_cast<std::int64_t>(a) + b;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(sum, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

// A point and the room it lies in.
struct RoomPoint {
    const Vertex3& point;
    std::int32_t room;
};

// Where a route from one room's point to another's starts: the nav mutex of the first room held,
// the node at the first point and the searcher's route search. From the outside room the way is
// planned backwards first, from the far point: back is the portal found on the far side and
// backRoute the portals from it to the outside room (empty when none). The route search goes on
// with cost and steps as these left them.
struct RouteStart {
    std::unique_lock<NavMutex> nav;
    NavNode* node = nullptr;
    SecondPathSearch* routes = nullptr;
    bool fromOutside = false;
    NavPortalNode* back = nullptr;
    std::vector<NavPortalNode*> backRoute;
    std::int32_t cost = 0;
    std::int32_t steps = 0;
};

// None when no node lies near the first point.
std::optional<RouteStart> StartRoute(AIContext& context, const NpcRecord& npc, std::int32_t outsideRoom,
                                     const RoomPoint& from, const RoomPoint& to, int searcher)
{
    RouteStart start;
    start.nav = context.LockNav(from.room);
    start.node = NodeNear(context, npc, from.point, from.room);
    if (!start.node)
        return std::nullopt;
    start.routes = &context.secondSearches[searcher == 0 ? 0 : 1];
    start.fromOutside = from.room == outsideRoom && to.room != from.room;
    if (start.fromOutside) {
        start.back = context.RouteThroughPortals(&npc, to.point, to.room, from.room, start.cost, start.node);
        if (start.back)
            start.backRoute = start.routes->Search(&npc, start.back, from.room, start.steps, start.cost, 0, start.node);
    }
    return start;
}

} // namespace

void MessageReceiver::StepTowardRoom(NpcRecord& npc, std::int32_t targetRoom, Vertex3& point, int searcher)
{
    AIContext& context = *context_;
    if (IsOff(context, npc))
        return;
    const auto nav = context.LockNav(npc.room);
    NavPortalNode* start = nullptr;
    NavNode* goal = nullptr;

    // A route already leading into the target room goes on from its next portal.
    const NavPortalNode* front = npc.RouteFront();
    if (front && front->partner && front->partner->roomIndex == targetRoom) {
        const std::scoped_lock world(context.registry.WorldLock());
        start = npc.NextRouteNode();
    }
    if (!start) {
        if (NavPortalNode* direct = context.SingleReachablePortal(&npc, targetRoom)) {
            const NavNode* farSide = FarSideOf(*direct);
            if (NamesNoSpot(point) || (farSide && PathDistance(&npc, farSide->position, point, targetRoom, false) != 0))
                start = direct;
        }
    }
    // From the outside room the way is planned backwards, from the target side. Room 1 is the
    // room the data expects beyond the outside room's portal.
    if (!start && npc.room == outsideRoom && targetRoom != outsideRoom) {
        NavNode* entry =
            NamesNoSpot(point) ? context.NodeAndPortalWalk(&npc, targetRoom) : context.NearestNode(point, targetRoom);
        if (entry) {
            NavNode* home = context.NearestNode(npc.position, npc.room);
            std::int32_t cost = 0;
            NavPortalNode* back = context.RouteThroughPortals(&npc, entry->position, targetRoom, npc.room, cost, home);
            if (back && back->roomIndex != outsideRoom)
                back = context.SingleReachablePortal(&npc, 1);
            if (back && back->partner)
                start = back->partner;
        }
    }
    if (!start) {
        goal =
            NamesNoSpot(point) ? context.NodeAndPortalWalk(&npc, targetRoom) : context.NearestNode(point, targetRoom);
        if (!goal)
            return;
        std::int32_t cost = 0;
        start = context.RouteThroughPortals(&npc, npc.position, npc.room, targetRoom, cost, goal);
    }
    if (!start) {
        const std::scoped_lock world(context.registry.WorldLock());
        if (!npc.route.empty())
            npc.ClearRoute();
        return;
    }
    std::int32_t steps = 0;
    std::int32_t cost = 0;
    std::vector<NavPortalNode*> route =
        context.secondSearches[searcher == 0 ? 0 : 1].Search(&npc, start, targetRoom, steps, cost, 0, goal);
    const std::scoped_lock world(context.registry.WorldLock());
    if (route.empty()) {
        if (!npc.route.empty())
            npc.ClearRoute();
        return;
    }
    npc.SetRoute(std::move(route));
    npc.routeStartRoom = start->roomIndex;
    point = start->position;
}

std::int32_t MessageReceiver::RouteDistance(const NpcRecord& npc, const Vertex3& from, std::int32_t fromRoom,
                                            const Vertex3& to, std::int32_t toRoom, int searcher)
{
    AIContext& context = *context_;
    if (IsOff(context, npc))
        return 0;
    std::optional<RouteStart> start = StartRoute(context, npc, outsideRoom, {from, fromRoom}, {to, toRoom}, searcher);
    if (!start)
        return 0;
    std::int32_t& cost = start->cost;
    const NavPortalNode* portal = nullptr;
    // The cost of RouteThroughPortals already holds the walk from the point to its portal; the
    // route search's does not.
    bool costHoldsWalk = true;
    if (start->fromOutside) {
        if (!start->back)
            return 0;
        if (!start->backRoute.empty()) {
            portal = start->backRoute.front()->partner;
            costHoldsWalk = false;
        } else {
            portal = context.RouteThroughPortals(&npc, from, fromRoom, toRoom, cost, nullptr);
        }
    } else {
        NavNode* goal = NodeNear(context, npc, to, toRoom);
        if (!goal)
            return 0;
        portal = context.RouteThroughPortals(&npc, from, fromRoom, toRoom, cost, goal);
    }
    if (!portal)
        return 0;
    // Measured in the room the route leaves from, where its portal stands.
    const std::int32_t d = PathDistance(&npc, from, portal->position, fromRoom, false);
    if (d == 0)
        return 0;
    return costHoldsWalk ? cost : SaturatedSum(d, cost);
}

std::int32_t MessageReceiver::RoomHops(const NpcRecord& npc, const Vertex3& a, std::int32_t roomA, const Vertex3& b,
                                       std::int32_t roomB, int searcher)
{
    AIContext& context = *context_;
    if (IsOff(context, npc))
        return 0;
    if (context.PortalNodeFor(roomA, roomB) && context.PortalNodeFor(roomB, roomA))
        return 1;
    std::optional<RouteStart> start = StartRoute(context, npc, outsideRoom, {a, roomA}, {b, roomB}, searcher);
    if (!start)
        return 0;
    if (!start->backRoute.empty())
        return SaturatedSum(start->steps, 1);
    NavNode* goal = NodeNear(context, npc, b, roomB);
    if (!goal)
        return 0;
    NavPortalNode* portal = context.RouteThroughPortals(&npc, a, roomA, roomB, start->cost, goal);
    if (!portal)
        return 0;
    if (start->routes->Search(&npc, portal, roomB, start->steps, start->cost, 0, goal).empty())
        return 0;
    return SaturatedSum(start->steps, 1);
}

bool MessageReceiver::FindFreeSpotOnLine(const NpcRecord& npc, Vertex3& point)
{
    AIContext& context = *context_;
    // An unknown point would walk a hundred million units back.
    if (IsOff(context, npc) || IsUnsetPoint(point))
        return false;
    const float step = 3.0f * npc.radius;
    // A body not yet sized has no step to walk by.
    if (!(step > 0.0f))
        return false;
    const float length = Distance(npc.position, point);
    const Vertex3 direction = DividedBy(point - npc.position, length);
    const NpcRegistry& registry = context.registry;
    for (std::int32_t n = TruncToInt(length / step) - 1; n >= 1; --n) {
        const Vertex3 candidate = npc.position + direction * (static_cast<float>(n) * step);
        if (!registry.TeammatePointAtB(npc, candidate) && !registry.TeammatePointAtA(npc, candidate) &&
            !registry.IsPointOccupied(candidate, npc.room, 0)) {
            point = candidate;
            return true;
        }
    }
    return false;
}

void MessageReceiver::FindShootCoverSpot(NpcRecord& npc, Vertex3& point, bool covered)
{
    AIContext& context = *context_;
    if (IsOff(context, npc) || IsUnsetPoint(point))
        return;
    const float step = npc.halfHeight + npc.radius;
    if (!(step > 0.0f))
        return;
    const Vertex3 start = npc.path.size() > 1 ? npc.path[npc.path.size() - 2] : npc.position;
    const float length = Distance(start, point);
    const Vertex3 direction = DividedBy(point - start, length);
    std::int32_t n = TruncToInt(length / step);
    if (n == 1)
        n = 2;
    const auto nav = context.LockNav(npc.room);
    for (std::int32_t i = 1; i < n; ++i) {
        Vertex3 candidate = start + direction * (static_cast<float>(i) * step);
        if (!context.registry.IsSpotFree(npc, candidate, npc.room))
            continue;
        {
            TempNode temp(context, npc.room);
            PlaceOnFloor(temp, candidate);
        }
        if (context.pathSearches[0].IsPointExposed(&npc, candidate) == covered)
            continue;
        point = candidate;
        const std::scoped_lock world(context.registry.WorldLock());
        if (!npc.path.empty())
            npc.path.back() = candidate;
        return;
    }
}

void MessageReceiver::FindReachableSpotNear(const NpcRecord& npc, const Vertex3& point, Vertex3& out, float distance,
                                            bool nearest)
{
    AIContext& context = *context_;
    if (IsOff(context, npc))
        return;
    const std::int32_t room = npc.room;
    const auto nav = context.LockNav(room);
    const bool nearestMode = nearest && !(npc.position == point);
    TempNode pointTemp(context, room);
    NavNode* node = context.NodeForPosition(point, room, npc.radius, npc.halfHeight);
    if (!node) {
        Vertex3 placedAt = point;
        node = PlaceOnFloor(pointTemp, placedAt);
    }
    if (!node)
        return;
    if (CanReachNode(&npc, node)) {
        out = point;
        return;
    }
    int budget = 9;
    float best = kSearchReset;
    for (const NavLink* link = node->links; link && budget > 0; link = link->NextFor(*node)) {
        const NavNode* other = link->OtherEnd(*node);
        if (!other || other->IsPortal() || other->position == npc.position)
            continue;
        --budget;
        Vertex3 candidate = node->position + (other->position - node->position).Normalized() * distance;
        if (context.registry.IsPointOccupied(candidate, room, 0))
            continue;
        TempNode temp(context, room);
        NavNode* placed = PlaceOnFloor(temp, candidate);
        if (!placed || !CanReachNode(&npc, placed))
            continue;
        if (!nearestMode) {
            out = candidate;
            return;
        }
        const float d = Distance(npc.position, candidate);
        if (d != 0.0f && d < best) {
            best = d;
            out = candidate;
        }
    }
}

void MessageReceiver::PickFreeNeighbourPoint(const NpcRecord& npc, const NavNode* node, const Vertex3& reference,
                                             Vertex3& out, bool nearest)
{
    AIContext& context = *context_;
    if (!node || IsOff(context, npc))
        return;
    const auto nav = context.LockNav(npc.room);
    std::int32_t best = nearest ? 32767 : 0;
    for (const NavLink* link = node->links; link; link = link->NextFor(*node)) {
        const NavNode* other = link->OtherEnd(*node);
        if (!other || !context.registry.IsSpotFree(npc, other->position, npc.room))
            continue;
        const std::int32_t d = TruncToInt(Distance(other->position, reference));
        if (nearest ? d < best : d > best) {
            best = d;
            out = other->position;
        }
    }
}

NavNode* MessageReceiver::FindSupportSpot(const NpcRecord& npc, const NavNode* node, bool& found)
{
    AIContext& context = *context_;
    found = false;
    if (!node)
        return nullptr;
    Vertex3 spot = kUnsetPoint;
    PickFreeNeighbourPoint(npc, node, context.registry.PlaceOf(npc).position, spot, true);
    if (spot.x == kUnsetCoordinate)
        return nullptr;
    NavNode* at = context.NodeForPosition(spot, npc.room, npc.radius, npc.halfHeight);
    found = at != nullptr;
    return at;
}

void MessageReceiver::PickRandomNeighbourNode(const NpcRecord& npc, const Vertex3& point, Vertex3& out, int searcher)
{
    AIContext& context = *context_;
    if (IsOff(context, npc))
        return;
    // Either thread asks: the record's place is taken in one locked look.
    std::int32_t room = 0;
    Vertex3 position;
    {
        const std::scoped_lock world(context.registry.WorldLock());
        room = npc.room;
        position = npc.position;
    }
    const auto nav = context.LockNav(room);
    NavNode* start = context.NearestNode(position, room);
    NavNode* target = context.NearestNode(point, room);
    if (!start || !target)
        return;
    PathSearch& search = context.pathSearches[searcher == 0 ? 0 : 1];
    std::vector<NavNode*> kept;
    for (const NavLink* link = target->links; link; link = link->NextFor(*target)) {
        NavNode* other = link->OtherEnd(*target);
        if (!other || other->IsPortal() || other == start || !context.registry.IsSpotFree(npc, other->position, room))
            continue;
        std::int32_t length = 0;
        if (!search.Search(&npc, start, other, length).empty())
            kept.push_back(other);
    }
    if (kept.empty())
        return;
    const auto k = static_cast<std::int32_t>(kept.size());
    const std::int32_t i = k == 1 ? 0 : context.Draw(k);
    if (i >= k)
        return;
    out = kept[static_cast<std::size_t>(i)]->position;
}
