/*
 * Sets a troop's pose, then updates its animation code, and in pose 1 resumes a requested gait.
 */
#include "objects/PoseEvent.h"

#include "objects/LockedTroop.h"
#include "objects/Troop.h"

void PoseEvent::Execute()
{
    WithTroop(World(), troopId_, [&](GameWorld& world, Troop& troop) {
        troop.info.pose = pose_;
        troop.info.UpdateAnimCode(time);
        if (pose_ == 1 && troop.requestedGait != Troop::NoGait)
            troop.MoveStep(world, time, false);
    });
}
