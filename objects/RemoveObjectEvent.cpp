#include "objects/RemoveObjectEvent.h"

#include "objects/GameWorld.h"

void RemoveObjectEvent::Execute()
{
    world_.RemoveObject(objectId_);
}
