/*
 * Carries out the team change by writing both values into the troop.
 */
#include "objects/ChangeTeamEvent.h"

#include "objects/LockedTroop.h"
#include "objects/Troop.h"

void ChangeTeamEvent::Execute()
{
    WithTroop(World(), troopId_, [&](GameWorld&, Troop& troop) {
        troop.info.team = team_;
        troop.info.squad = squad_;
    });
}
