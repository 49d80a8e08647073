/*
 * Hands the registry the event's time and step while the play generation matches.
 */
#include "world/WorldTickEvent.h"

#include "world/ObjectRegistry.h"

void WorldTickEvent::Execute()
{
    if (playGeneration_ == registry_.PlayGeneration())
        registry_.UpdateObjects(time, stepMs_);
}
