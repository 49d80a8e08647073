#include "objects/ChangeTeamEvent.h"

#include "objects/MoveToTargetEvent.h"
#include "objects/Troop.h"

void ChangeTeamEvent::Execute()
{
    GameWorld* world = World();
    if (!world)
        return;
    const std::scoped_lock hold(world->GetWorldLock());
    if (Troop* troop = FindTroop(*world, troopId_)) {
        troop->info.team = team_;
        troop->info.squad = squad_;
    }
}
