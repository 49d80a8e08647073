#pragma once
// Where every message from the game enters the AI library, on the game's thread. The receiver
// does the cheap, time-critical part at once and passes the rest to the AI thread through the
// queue; each message is either queued (the queue owns it then) or destroyed here. It also runs
// the mission-end hand-shake, the one place where the game thread waits for the AI thread.
#include "aibridge/CAIMessage.h"

#include <cstdint>

class AIContext;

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

    AIContext* context_ = nullptr;
};
