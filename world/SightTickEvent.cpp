/*
 * Runs a sight pass and posts its successor, a chain that ends when the registry's play generation
 * moves on.
 */
#include "world/SightTickEvent.h"

#include "core/AppContext.h"
#include "core/EventQueue.h"
#include "core/TimeMath.h"
#include "world/ObjectRegistry.h"
#include "world/WorldContext.h"

#include <memory>

void SightTickEvent::Execute()
{
    if (playGeneration_ != registry_.PlayGeneration())
        return;
    registry_.SightTick(time);
    // Stepped from this event's own time, so a late pass does not shift the later ones.
    registry_.World().App().GameTimeQueue().Post(SaturatingAddMs(time, ObjectRegistry::SightIntervalMs),
                                                 std::make_unique<SightTickEvent>(registry_, playGeneration_));
}
