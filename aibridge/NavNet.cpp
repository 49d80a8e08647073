#include "aibridge/NavNet.h"

NavNet::NavNet() = default;

NavNet::~NavNet()
{
    // Each node takes its links with it, unhooking them from the nodes at their other ends, so
    // the order of the lists does not matter.
    portalNodes.clear();
    nodes.clear();
}
