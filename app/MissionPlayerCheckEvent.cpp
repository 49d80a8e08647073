#include "app/MissionPlayerCheckEvent.h"

#include "core/AppContext.h"
#include "core/EventQueue.h"
#include "core/KivError.h"

#include <memory>

void MissionPlayerCheckEvent::Execute()
{
    if (arrived_.load())
        return;
    if (!counting_) {
        // The game clock may have run on through a briefing: the delay counts from play's start.
        owner->GameTimeQueue().Post(owner->GameTime() + DelayMs,
                                    std::make_unique<MissionPlayerCheckEvent>(arrived_, missionFile_, true));
        return;
    }
    throw KivError(missionFile_ +
                   " places no player character: one NPC of a team in [CurrentMission] TEAMS needs CONTROL=0 and a "
                   "LOCATION on its ROOM's navigation net (the lines \"NpcMind: ...\" on stderr say what was read)");
}
