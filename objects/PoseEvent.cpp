#include "objects/PoseEvent.h"

#include "objects/MoveToTargetEvent.h"
#include "objects/Troop.h"

void PoseEvent::Execute()
{
    GameWorld* world = World();
    if (!world)
        return;
    const std::scoped_lock hold(world->GetWorldLock());
    Troop* troop = FindTroop(*world, troopId_);
    if (!troop)
        return;
    troop->info.pose = pose_;
    troop->info.UpdateAnimCode(time);
    if (pose_ == 1 && troop->requestedGait != Troop::NoGait)
        troop->MoveStep(*world, time, false);
}
