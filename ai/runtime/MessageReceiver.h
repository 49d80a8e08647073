#pragma once
// Where every message from the game enters the AI library, on the game's thread. The receiver
// does the cheap, time-critical part at once and passes the rest to the AI thread through the
// queue; each message is either queued (the queue owns it then) or destroyed here. It also runs
// the mission-end hand-shake, the one place where the game thread waits for the AI thread.
#include "aibridge/CAIMessage.h"
#include "aibridge/NavNode.h"
#include "core/Vertex3.h"

#include <cstdint>

class AIContext;
class NpcRecord;
class TempNode;

class MessageReceiver {
public:
    // Keeps the context; sets up path search 1 and second search 1.
    void Init(AIContext& context);

    // Takes the message over, under the entry lock: a time toggle (37) sets whether the AI thread
    // takes messages, a mission end (36) runs the hand-shake, anything else is queued.
    void Receive(AiMessagePtr message);
    // Queues the message for the AI thread.
    void Post(AiMessagePtr message);

    // Null before Init.
    AIContext* Context() const { return context_; }

    // ---- walking distances over a room's net (NavDistance.cpp) ----
    // Each end is attached to a node: the node whose box round it holds it, else a temporary node
    // the game places there (at the nearest floor height it offers when it finds no floor), which
    // is handed back before the call returns. No NPC counts as a body of size 0 without flags.

    // The walking distance from a to b in the room, in whole units: the straight distance when
    // both ends attach to one spot, else the A* length (the second search when useSecond) plus
    // the two attaching distances; 0 when there is no answer, the AI is stopping or the NPC is
    // disabled. A point that attaches nowhere takes the room's nearest node.
    std::int32_t PathDistance(const NpcRecord* npc, const Vertex3& a, const Vertex3& b, std::int32_t room,
                              bool useSecond);
    // Whether the first A* search finds a path from the NPC's position to the node.
    bool CanReachNode(const NpcRecord* npc, NavNode* target);

    // Set to false at the start of every Receive; true when a sight message changed an NPC's
    // sight flags.
    bool handled = false;
    // Cleared by path planning when no node can be found.
    bool pathFlag = false;
    // Blockings (7) and contacts (40) about this character are dropped.
    std::int32_t ignoredCharacter = 0;
    // The mission file's outside room; 0 until one is read.
    std::int32_t outsideRoom = 0;
    // While true, an arrival is always applied.
    bool exactArrival = true;
    // While true, every stance is sent; while false, only stance 1.
    bool sendAllStances = true;

private:
    // The mission-end hand-shake, entered holding the entry lock once (released for the wait).
    void EndMission(AiMessagePtr message);
    // The node for the point: one whose box holds it, else one placed by temp (the point's z
    // then the floor height picked from heights), else, when nearestFallback, the nearest one.
    NavNode* Attach(const NpcRecord* npc, Vertex3& point, std::int32_t room, TempNode& temp, float* heights,
                    bool nearestFallback);

    AIContext* context_ = nullptr;
};
