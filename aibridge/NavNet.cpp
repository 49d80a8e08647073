#include "aibridge/NavNet.h"

namespace {

// Nothing farther counts as near: the squared distance the nearest-node search starts from.
constexpr float FarAway = 1e8f;

} // namespace

NavNet::NavNet() = default;

NavNet::~NavNet()
{
    // Each node takes its links with it, unhooking them from the nodes at their other ends, so
    // the order of the lists does not matter.
    portalNodes.clear();
    nodes.clear();
}

void NavNet::SetMutex(NavMutex* mutex)
{
    // Lists that carry it already are not written: their positions may be in use meanwhile.
    if (nodes.mutex != mutex)
        nodes.mutex = mutex;
    if (portalNodes.mutex != mutex)
        portalNodes.mutex = mutex;
}

NavNodeIterator NavNet::FindNearestIter(const Vertex3& point)
{
    auto best = nodes.end();
    float bestDistance = FarAway;
    for (auto at = nodes.begin(); at != nodes.end(); ++at) {
        const float distance = ((*at)->position - point).LengthSquared();
        if (distance < bestDistance) {
            bestDistance = distance;
            best = at;
        }
    }
    return {nodes, best};
}

NavNode* NavNet::FindNearest(const Vertex3& point) const
{
    NavNodeIterator found = const_cast<NavNet*>(this)->FindNearestIter(point);
    return found.AtEnd() ? nullptr : *found;
}

void NavNet::Erase(NavNodeIterator& position)
{
    NavNodeList* list = position.List();
    if (!list || position.AtEnd())
        return;
    list->erase(position.Position());
    position = NavNodeIterator::End(*list);
}
