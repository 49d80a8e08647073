#include "app/MissionPlayerCheckEvent.h"

#include "core/KivError.h"

void MissionPlayerCheckEvent::Execute()
{
    if (arrived_.load())
        return;
    throw KivError(missionFile_ +
                   " places no player character: one NPC of a team in [CurrentMission] TEAMS needs CONTROL=0 and a "
                   "LOCATION on its ROOM's navigation net (the lines \"NpcMind: ...\" on stderr say what was read)");
}
