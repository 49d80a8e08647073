#pragma once
// The heart of the AI thread: each tick takes at most one queued message off the context's queue,
// hands it to the handler of its type and destroys it. Everything the NPCs decide is driven by
// these messages; the controller does no time-driven work of its own.
#include "aibridge/CAIMessage.h"

#include <atomic>
#include <cstdint>
#include <string>

class AIContext;
class NpcRecord;

class AIController {
public:
    // Keeps the context, zeroes the pending count, sets up path search 0 and second search 0,
    // fills the formation table and sets up the vocabulary and the goal planner.
    void Init(AIContext& context);

    // One step of the AI thread: when the queue holds a message and the controller is enabled,
    // pops one, dispatches it by type and destroys it. True when it took a message. Handlers'
    // errors are not caught here: they end the AI thread with its crash report.
    bool Tick();

    // Marks every room 1..99 that has navigation nodes as known (kRoomHasNodes) in the NPC's
    // knownRooms.
    void InitKnownRooms(NpcRecord& npc);

    // Written by the game thread (time toggle, mission end); wakes the AI thread to look again.
    void SetEnabled(bool value);

    // Null before Init.
    AIContext* Context() const { return context_; }

    // Speak an acknowledgement before carrying out a spoken command.
    bool acknowledgements = false;
    // Morale at or below which an NPC goes berserk, at or above which it panics.
    std::int32_t berserkThreshold = 5;
    std::int32_t panicThreshold = 85;
    // Mission NPCs whose placement is still awaited.
    std::int32_t pendingNpcs = 0;
    // The current mission's AI file.
    std::string missionName;
    // While false, Tick takes nothing off the queue. Written by the game thread.
    std::atomic<bool> enabled{true};

private:
    using Handler = void (AIController::*)(CAIMessage& message);
    struct Row {
        std::int32_t type;
        // Null for a type whose message is destroyed unhandled.
        Handler handler;
    };
    static const Row DispatchTable[];

    void Dispatch(CAIMessage& message);

    // Types 2 and 5: nothing.
    void OnNothing(CAIMessage& message);
    // 12: lets the game thread flush its node deletions while this thread waits.
    void OnDeleteNodes(CAIMessage& message);
    // 36: resets the mission state and releases the game thread's mission-end wait.
    void OnMissionEnd(CAIMessage& message);

    AIContext* context_ = nullptr;
};
