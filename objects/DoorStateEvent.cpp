/*
 * Takes the world lock before reading the current level, so the level and its door are found and
 * changed under one hold.
 */
#include "objects/DoorStateEvent.h"

#include "world/Level.h"
#include "world/WorldContext.h"
#include "world/WorldDoor.h"
#include "world/WorldLock.h"

#include <mutex>

void DoorStateEvent::Execute()
{
    const std::scoped_lock lock(world_.GetWorldLock());
    Level* level = world_.CurrentLevel();
    if (WorldDoor* door = level ? level->FindDoor(doorId_) : nullptr)
        door->SetState(world_, kind_);
}
