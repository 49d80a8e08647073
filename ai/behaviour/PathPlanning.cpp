// Extends MessageReceiver.
// Path planning inside a room: the NPC's stored path from its position to its destination, over
// the room's net, with the two ends attached as the walking distances attach them.
#include "ai/AIContext.h"
#include "ai/runtime/AiVector.h"
#include "ai/runtime/NodeQueries.h"
#include "ai/runtime/TempNode.h"

#include <array>
#include <mutex>

void MessageReceiver::PlanPath(NpcRecord& npc, int searcher)
{
    // Whatever happens below, the request is used up.
    const bool routeWanted = routeRequest.exchange(false);
    AIContext& context = *context_;
    const NpcRegistry::Place at = context.registry.PlaceOf(npc);
    if (at.position == at.destination || at.destination.x == kUnsetCoordinate || at.destination.y == kUnsetCoordinate ||
        at.destination.z == kUnsetCoordinate)
        return;
    const std::int32_t room = at.room;
    const auto nav = context.LockNav(room);
    TempNode startTemp(context, room);
    TempNode endTemp(context, room);
    Vertex3 start = at.position;
    Vertex3 end = at.destination;
    NavNode* startNode = nullptr;
    NavNode* endNode = nullptr;
    {
        std::array<float, kNavHeightBufferFloats> heights{};
        startNode = Attach(&npc, start, room, startTemp, heights.data(), true);
        if (!startNode)
            return;
        endNode = Attach(&npc, end, room, endTemp, heights.data(), true);
        if (!endNode)
            return;
    }
    if (routeWanted)
        context.PlanRoute(npc, searcher);

    PathSearch& search = context.pathSearches[searcher == 0 ? 0 : 1];
    search.startFlag = true;
    std::int32_t length = 0;
    std::vector<Vertex3> path = search.Search(&npc, startNode, endNode, length);
    if (path.empty())
        path = search.Search(&npc, startNode, endNode, length);
    {
        const std::scoped_lock world(context.registry.WorldLock());
        if (!path.empty()) {
            npc.SetPath(std::move(path));
            npc.replanPoint = kUnsetPoint;
        } else if (startNode->position == endNode->position) {
            npc.SetPath({end});
            npc.replanPoint = kUnsetPoint;
        } else {
            npc.ClearPath();
        }
    }
    endTemp.HandBack();
    startTemp.HandBack();
}

void MessageReceiver::ThinPathPoints(std::vector<Vertex3>& points, const Vertex3& start)
{
    if (points.size() < 2)
        return;
    // Steps are compared as directions: points along a straight stretch go whatever their
    // spacing.
    std::vector<Vertex3> kept;
    Vertex3 before = start;
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        const Vertex3 in = (points[i] - before).Normalized();
        const Vertex3 out = (points[i + 1] - points[i]).Normalized();
        if (!in.NearlyEquals(out))
            kept.push_back(points[i]);
        before = points[i];
    }
    kept.push_back(points.back());
    points = std::move(kept);
}
