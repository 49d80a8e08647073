// Extends AIController.
// How an NPC finds a spot near a point: a free node linked to the point's node that it can walk
// to, a free spot on the line toward such a node, a hiding place from an enemy, the node to strafe
// to and the room to head for next.
#include "ai/AIContext.h"
#include "ai/behaviour/AIController.h"
#include "ai/behaviour/MoveSteps.h"
#include "ai/runtime/AiNumbers.h"
#include "ai/runtime/AiRandom.h"
#include "ai/runtime/AiVector.h"
#include "ai/runtime/NodeQueries.h"
#include "ai/runtime/NodeWalk.h"
#include "ai/runtime/TempNode.h"

#include <array>
#include <cmath>
#include <limits>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace {

// Accepted candidates a pass of the cover-node search path-searches at most.
constexpr std::size_t CoverBudget = 9;

template <class Visit> void ForEachLinked(const NavNode& node, Visit&& visit)
{
    for (const NavLink* link = node.links; link; link = link->NextFor(node)) {
        if (NavNode* other = link->OtherEnd(node))
            visit(*other);
    }
}

bool IsFreeFor(AIContext& context, const NpcRecord& npc, std::int32_t room, const Vertex3& point)
{
    return !context.registry.IsPointOccupied(point, room, 0) && !context.registry.TeammatePointAtA(npc, point);
}

bool PathExists(AIContext& context, const NpcRecord& npc, NavNode& from, NavNode& to)
{
    std::int32_t length = 0;
    return !context.pathSearches[0].Search(&npc, &from, &to, length).empty();
}

// One of the candidates: the only one, a random one (a draw of n picks none), or the one nearest to
// the reference at a non-zero distance (the first of equals).
const NavNode* Choose(AIContext& context, const std::vector<NavNode*>& candidates, bool nearest,
                      const Vertex3& reference)
{
    const std::int32_t n = static_cast<std::int32_t>(candidates.size());
    if (n == 0)
        return nullptr;
    if (n == 1)
        return candidates.front();
    if (!nearest) {
        const std::int32_t k = context.Draw(n);
        return k >= 0 && k < n ? candidates[static_cast<std::size_t>(k)] : nullptr;
    }
    const NavNode* best = nullptr;
    float bestDistance = kUnsetCoordinate;
    for (const NavNode* node : candidates) {
        const float d = Distance(node->position, reference);
        if (d != 0.0f && d < bestDistance) {
            bestDistance = d;
            best = node;
        }
    }
    return best;
}

// The cover node for the point: of the free, reachable nodes linked to the point's node (portal
// nodes and the NPC's own node left out), gathered by a strict pass, else a relaxed one; none when
// none is chosen. The nav mutex is held for the search.
std::optional<Vertex3> ChooseCoverNode(AIContext& context, const NpcRecord& npc, const Vertex3& point,
                                       const Vertex3& reference, bool nearest)
{
    const NpcRegistry::Place at = context.registry.PlaceOf(npc);
    const auto nav = context.LockNav(at.room);
    NavNode* start = context.NearestNode(at.position, at.room);
    NavNode* pointNode = context.NearestNode(point, at.room);
    if (!start || !pointNode)
        return std::nullopt;
    std::vector<NavNode*> candidates;
    for (const bool strict : {true, false}) {
        ForEachLinked(*pointNode, [&](NavNode& linked) {
            if (candidates.size() >= CoverBudget || linked.IsPortal() || linked.position == start->position)
                return;
            if (strict && (linked.position == at.legStart || !IsFreeFor(context, npc, at.room, linked.position)))
                return;
            if (PathExists(context, npc, *start, linked))
                candidates.push_back(&linked);
        });
        if (!candidates.empty())
            break;
    }
    if (const NavNode* chosen = Choose(context, candidates, nearest, reference))
        return chosen->position;
    return std::nullopt;
}

} // namespace

void AIController::FindCoverNode(NpcRecord& npc, const Vertex3& point, Vertex3& out, bool nearest)
{
    if (const auto chosen = ChooseCoverNode(*context_, npc, point, out, nearest))
        out = *chosen;
}

void AIController::FindCoverPointNear(NpcRecord& npc, Vertex3 point, Vertex3& out)
{
    FindCoverNode(npc, point, out, false);
    if (out == point)
        return;
    Vertex3 offset = out - point;
    const float length = std::sqrt(offset.LengthSquared());
    Vertex3 dir;
    DivideVector(offset, dir, length);
    const float s = npc.radius + npc.halfHeight;
    // A body not sized yet has no steps along the line.
    if (!(s > 0.0f))
        return;
    std::int32_t n = TruncToInt(length / s);
    if (n == 1)
        n = 2;
    AIContext& context = *context_;
    const std::int32_t room = context.registry.PlaceOf(npc).room;
    const auto nav = context.LockNav(room);
    std::array<float, kNavHeightBufferFloats> heights{};
    TempNode probe(context, room);
    for (std::int32_t i = 1; i < n; ++i) {
        Vertex3 candidate = point + dir * (static_cast<float>(i) * s);
        if (!IsFreeFor(context, npc, room, candidate))
            continue;
        heights[0] = 0.0f;
        const bool placed = probe.Place(candidate, false, heights.data()) != nullptr;
        // The probe node is only a question: it goes back to the game on every way out.
        probe.HandBack();
        if (placed || heights[0] == 0.0f || PickNearestHeight(heights.data(), candidate)) {
            out = candidate;
            return;
        }
    }
}

bool AIController::TakeCoverOrReact(NpcRecord& npc)
{
    AIContext& context = *context_;
    const NpcRegistry::Place at = context.registry.PlaceOf(npc);
    NavNode* node = context.NodeForPosition(at.position, at.room, npc.radius, npc.halfHeight);
    if (!node)
        node = context.NearestNode(at.position, at.room);
    // A character the player controls is moved by the game, never sent off here.
    if (!node || npc.control == 0)
        return false;
    const Vertex3 nodePosition = node->position;
    Vertex3 spot = nodePosition;
    FindCoverPointNear(npc, nodePosition, spot);
    if (spot == nodePosition)
        return false;
    {
        const std::lock_guard world(context.registry.WorldLock());
        npc.moveState = 4;
    }
    context.receiver.ReactShoot(&npc, nullptr);
    MoveNpcTo(npc, spot, context.registry.PlaceOf(npc).stance);
    return !npc.path.empty();
}

bool AIController::PickStrafeNode(NpcRecord& npc, Vertex3& point)
{
    AIContext& context = *context_;
    const NpcRegistry::Place at = context.registry.PlaceOf(npc);
    const auto nav = context.LockNav(at.room);
    NavNode* npcNode = context.NearestNode(at.position, at.room);
    NavNode* pointNode = context.NearestNode(point, at.room);
    if (!npcNode || !pointNode || npcNode->position == pointNode->position)
        return false;
    std::int32_t length = 0;
    if (const auto path = context.pathSearches[0].Search(&npc, npcNode, pointNode, length);
        path.empty() || path.size() > 2)
        return false;
    std::vector<NavNode*> candidates;
    ForEachLinked(*pointNode, [&](NavNode& linked) {
        if (!linked.IsPortal() && linked.position != npcNode->position &&
            IsFreeFor(context, npc, at.room, linked.position) && PathExists(context, npc, *npcNode, linked))
            candidates.push_back(&linked);
    });
    const NavNode* chosen = Choose(context, candidates, false, point);
    if (!chosen)
        return false;
    point = chosen->position;
    return true;
}

bool AIController::FindCoverSpot(NpcRecord& npc, Vertex3& out, bool exposed)
{
    // Without a point to measure from, the nearest is the nearest to the NPC.
    const Vertex3 position = context_->registry.PlaceOf(npc).position;
    const Vertex3 reference = out.x == kUnsetCoordinate ? position : out;
    const auto chosen = ChooseCoverNode(*context_, npc, position, reference, exposed);
    if (!chosen)
        return false;
    out = *chosen;
    return true;
}

void AIController::FindHidingSpot(NpcRecord& npc, Vertex3& spot, const Vertex3& enemy, bool hide)
{
    AIContext& context = *context_;
    const std::int32_t room = context.registry.PlaceOf(npc).room;
    const auto nav = context.LockNav(room);
    NavNode* node = context.NearestNode(spot, room);
    if (!node)
        return;
    const NavNode* best = nullptr;
    float bestDistance = -1.0f;
    ForEachLinked(*node, [&](NavNode& linked) {
        if (linked.IsPortal() || !IsFreeFor(context, npc, room, linked.position))
            return;
        if (hide && context.pathSearches[0].IsPointExposed(&npc, linked.position))
            return;
        const float d = Distance(linked.position, enemy);
        if (d > bestDistance) {
            bestDistance = d;
            best = &linked;
        }
    });
    if (best)
        spot = best->position;
}

void AIController::FindApproachSpot(NpcRecord& npc, std::int32_t& room)
{
    AIContext& context = *context_;
    const auto stopped = [&] { return context.Stopping() || (npc.flags & kFlagDisabled) != 0; };
    // The rooms beyond the portal nodes of the NPC's room, in list order (0 without a partner),
    // with the truncated distance from the NPC to each.
    std::vector<std::pair<std::int32_t, std::int32_t>> beyond;
    bool anyPortal = false;
    const NpcRegistry::Place at = context.registry.PlaceOf(npc);
    {
        const auto nav = context.LockNav(at.room);
        for (NodeWalk walk(context, at.room, true); !walk.Done(); walk.Next()) {
            anyPortal = true;
            if (walk.Node().IsPortal())
                beyond.emplace_back(PortalValue(static_cast<const NavPortalNode&>(walk.Node())),
                                    TruncToInt(Distance(at.position, walk.Node().position)));
        }
    }
    if (!anyPortal)
        return;
    const auto known = [&](std::int32_t other) {
        const std::lock_guard world(context.registry.WorldLock());
        // A room met for the first time is added with a fresh record.
        return (npc.knownRooms[other] & kRoomVisited) != 0;
    };
    if (at.room != context.receiver.outsideRoom) {
        std::int32_t best = 32767;
        std::int32_t candidate = 0;
        for (const auto& [other, distance] : beyond) {
            if (stopped())
                return;
            const bool isKnown = known(other);
            if (other == room)
                return;
            if (!isKnown && distance < best) {
                best = distance;
                candidate = other;
            }
        }
        if (candidate != 0) {
            room = candidate;
            return;
        }
    }
    std::vector<std::int32_t> rooms;
    {
        const std::lock_guard world(context.registry.WorldLock());
        for (const auto& [other, flags] : npc.knownRooms) {
            if (other != at.room && (flags & kRoomVisited) == 0)
                rooms.push_back(other);
        }
    }
    std::int32_t best = std::numeric_limits<std::int32_t>::max();
    std::int32_t chosen = at.room;
    for (const std::int32_t other : rooms) {
        if (stopped())
            return;
        const std::int32_t distance = context.receiver.RouteDistance(npc, at.position, at.room, kUnsetPoint, other, 0);
        // 0 is no route: a room the NPC cannot reach is no place to head for.
        if (distance > 0 && distance < best) {
            best = distance;
            chosen = other;
        }
    }
    room = chosen;
}
