// Walking distances and reach tests over a room's net, for the receiver's reactions and the NPC
// behaviours. The nav mutex is held from the first attachment to the result, so no node found or
// placed for the question goes away meanwhile.
#include "ai/AIContext.h"
#include "ai/runtime/AiNumbers.h"
#include "ai/runtime/AiVector.h"
#include "ai/runtime/NodeQueries.h"
#include "ai/runtime/TempNode.h"

#include <algorithm>
#include <array>
#include <limits>
#include <mutex>

namespace {

using HeightBuffer = std::array<float, kNavHeightBufferFloats>;

} // namespace

NavNode* MessageReceiver::Attach(const NpcRecord* npc, Vertex3& point, std::int32_t room, TempNode& temp,
                                 float* heights, bool nearestFallback)
{
    AIContext& context = *context_;
    const float width = npc ? npc->radius : 0.0f;
    const float height = npc ? npc->halfHeight : 0.0f;
    if (NavNode* node = context.NodeForPosition(point, room, width, height))
        return node;
    heights[0] = 0.0f;
    if (NavNode* node = temp.Place(point, false, heights))
        return node;
    Vertex3 onFloor = point;
    if (PickNearestHeight(heights, onFloor)) {
        if (NavNode* node = temp.Place(onFloor, true, nullptr)) {
            point = onFloor;
            return node;
        }
    }
    return nearestFallback ? context.NearestNode(point, room) : nullptr;
}

std::int32_t MessageReceiver::PathDistance(const NpcRecord* npc, const Vertex3& a, const Vertex3& b, std::int32_t room,
                                           bool useSecond)
{
    AIContext& context = *context_;
    if (context.StopRequested() || (npc && (npc->flags & kFlagDisabled) != 0))
        return 0;
    // The points are often records' own places, which the game thread moves.
    Vertex3 pointA;
    Vertex3 pointB;
    {
        const std::scoped_lock world(context.registry.WorldLock());
        pointA = a;
        pointB = b;
    }
    const Vertex3 fromA = pointA;
    const Vertex3 fromB = pointB;
    const auto nav = context.LockNav(room);
    HeightBuffer heights{};
    TempNode tempA(context, room);
    TempNode tempB(context, room);
    NavNode* nodeA = Attach(npc, pointA, room, tempA, heights.data(), true);
    NavNode* nodeB = nodeA ? Attach(npc, pointB, room, tempB, heights.data(), true) : nullptr;
    if (!nodeA || !nodeB)
        return 0;
    const std::int32_t toA = TruncToInt(Distance(fromA, nodeA->position));
    const std::int32_t toB = TruncToInt(Distance(fromB, nodeB->position));
    if (nodeA->position == nodeB->position)
        return TruncToInt(Distance(fromA, fromB));
    std::int32_t length = 0;
    const bool found = !context.pathSearches[useSecond ? 1 : 0].Search(npc, nodeA, nodeB, length).empty();
    tempA.HandBack();
    tempB.HandBack();
    if (!found)
        return 0;
    const std::int64_t total = static_cast<std::int64_t>(length) + toA + toB;
    return static_cast<std::int32_t>(std::min<std::int64_t>(total, std::numeric_limits<std::int32_t>::max()));
}

bool MessageReceiver::CanReachNode(const NpcRecord* npc, NavNode* target)
{
    if (!npc || !target)
        return false;
    AIContext& context = *context_;
    const auto nav = context.LockNav(npc->room);
    TempNode temp(context, npc->room);
    Vertex3 point = npc->position;
    NavNode* start = nullptr;
    {
        HeightBuffer heights{};
        start = Attach(npc, point, npc->room, temp, heights.data(), false);
    }
    if (!start)
        return false;
    // The search finds no path from a node to itself: the NPC is there already.
    if (start->position == target->position)
        return true;
    std::int32_t length = 0;
    const bool found = !context.pathSearches[0].Search(npc, start, target, length).empty();
    temp.HandBack();
    return found;
}
