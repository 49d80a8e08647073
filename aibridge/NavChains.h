#pragma once
// The edge builder's work on link chains: the eight directions a node links in, and the
// shortening of straight chains of nodes. A chain runs through nodes with exactly two links; its
// ends are nodes with one link or with three and more.
#include "aibridge/NavNode.h"

#include <vector>

// Whether point lies in octant 0 to 7 around origin, in plan: the eight octants divide the plane
// (points straight above or below the origin fall in octant 0), octant k + 4 (mod 8) is opposite
// octant k. Any other octant holds nothing.
bool OctantContains(const Vertex3& origin, const Vertex3& point, int octant);
// No link of the node's main chain leads into that octant.
bool OctantFree(const NavNode& node, int octant);

// Traces a chain from every link of every node of the list and replaces the straight ones.
void PruneChains(NavNodeList& nodes, float tolerance);
// The chain leaving start along link, as far as it runs straight; when it holds more than two
// nodes it is replaced. True when it was. A ring stops where it comes round to its start.
bool TraceChain(NavNodeList& nodes, NavNode& start, NavLink& link, float tolerance);
// Every node of the chain lies within tolerance in plan, and 2.0 in height, of the segment from
// the chain's first node to q.
bool ChainIsStraight(const std::vector<NavNode*>& chain, const NavNode& q, float tolerance);
// One link from the chain's first node to its last; the nodes between are erased from the list and
// deleted with their links.
void ReplaceChain(NavNodeList& nodes, const std::vector<NavNode*>& chain);

// The number of links in the node's main chain.
int LinkCount(const NavNode& node);
// A link as the builders make it: the smaller size and clearance of the two nodes, the distance.
NavLink* JoinNodes(NavNode& a, NavNode& b);
