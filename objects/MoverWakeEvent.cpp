/*
 * Schedules a game-time wake for a moving object, then lets the object react to contact.
 */
#include "objects/MoverWakeEvent.h"

#include "core/AppContext.h"
#include "core/EventQueue.h"
#include "objects/ActiveObject.h"
#include "objects/GameWorld.h"

#include <memory>

void ScheduleMoverWake(GameWorld& world, ActiveObject& object, std::int32_t nowMs, std::int32_t untilMs)
{
    Mover& mover = object.mover;
    const std::int32_t wake = mover.wakeTime;
    // With nowMs 100 and untilMs 200, a wake at 150 covers the request; one at 250 or at 100 does
    // not.
    const bool covered = wake != 0 && nowMs < wake && wake <= untilMs;
    if (!covered) {
        world.App().GameTimeQueue().Post(untilMs, std::make_unique<MoverWakeEvent>(object.objectId));
        mover.wakeTime = untilMs;
    }
    object.AfterContact(world, nowMs);
}
