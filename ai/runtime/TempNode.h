#pragma once
// A temporary nav node placed for one question: the node the game's PlaceNavNode put into a
// room's net, and the iterator that names it. The guard hands the node back to the game's
// DeleteNavNodes exactly once, when asked or, at the latest, when it goes out of scope, on every
// way out; a guard that placed nothing hands back nothing.
#include "aibridge/NavNode.h"
#include "core/Vertex3.h"

#include <cstdint>

class AIContext;

class TempNode {
public:
    TempNode(AIContext& context, std::int32_t room);
    ~TempNode() { HandBack(); }
    TempNode(const TempNode&) = delete;
    TempNode& operator=(const TempNode&) = delete;

    // PlaceNavNode at the point (the iterator first set to the room's NavNodeEnd); null when the
    // game places none. A node this guard placed before is handed back first.
    NavNode* Place(const Vertex3& point, bool noFloorCheck, float* heights);
    // DeleteNavNodes for the placed node, once; nothing when none was placed.
    void HandBack();
    bool Placed() const { return placed_; }

private:
    AIContext& context_;
    std::int32_t room_;
    NavNodeIterator position_;
    bool placed_ = false;
};
