#include "objects/WorldEvent.h"

#include "core/AppContext.h"
#include "objects/GameWorld.h"

GameWorld* WorldEvent::World() const
{
    return world_ ? world_ : dynamic_cast<GameWorld*>(owner);
}

ActiveObject* WorldEvent::Target(std::int32_t objectId) const
{
    GameWorld* world = World();
    if (!world)
        return nullptr;
    return objectId == PlayerId ? world->PlayerObject() : world->FindObject(objectId);
}
