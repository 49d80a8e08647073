#pragma once
// What the AI reads of a single nav node and of the game's floor-height answer. The queries that
// walk a room's lists are operations of the AIContext (AIContext.h).
#include "aibridge/NavNode.h"
#include "core/Vertex3.h"

#include <cstdint>

// Height candidates read from PlaceNavNode's buffer: the count in element 0, then the heights.
inline constexpr int kMaxHeightCandidates = 49;

// The candidate floor height nearest to the point's z replaces it: true. False, the point
// unchanged, when the count is below 1 or not a number or no candidate is a usable height. A
// count above 49 reads 49.
bool PickNearestHeight(const float* heights, Vertex3& point);
// One of the node's links leads to a node at exactly that position.
bool NavNodeHasLinkTo(const NavNode* node, const Vertex3& point);
// The node's links that lead to a node; 0 for no node.
int NavNodeLinkCount(const NavNode* node);
// The room on the far side of a portal node: its partner's room index, 0 without a partner.
std::int32_t PortalValue(const NavPortalNode& node);
