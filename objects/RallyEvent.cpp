/*
 * Lifts a troop's low morale, looking up both characters by id when the event runs.
 */
#include "objects/RallyEvent.h"

#include "aibridge/CAIMessage.h"
#include "objects/Troop.h"

#include <algorithm>

void RallyEvent::Execute()
{
    WithTarget(rallyingId_, [this](GameWorld& world, ActiveObject&) {
        auto* rallied = dynamic_cast<Troop*>(world.FindObject(ralliedId_));
        if (!rallied || rallied->info.morale >= LowMorale)
            return;
        // With a maximum of 60, morale 19 becomes 60 rather than 69.
        rallied->info.morale = std::min(rallied->info.morale + MoraleGain, rallied->info.maxMorale);
        world.SendToAi(MakeAiMessage<StatusMessage>(time, ralliedId_, rallied->info));
    });
}
