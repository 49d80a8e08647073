/*
 * Finds an event's world, its own before its owner's, and the object its id names.
 */
#include "objects/WorldEvent.h"

#include "core/AppContext.h"

GameWorld* WorldEvent::World() const
{
    return world_ ? world_ : dynamic_cast<GameWorld*>(owner);
}

ActiveObject* WorldEvent::Target(GameWorld& world, std::int32_t objectId)
{
    return objectId == PlayerId ? world.PlayerObject() : world.FindObject(objectId);
}
