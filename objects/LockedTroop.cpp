/*
 * The type id is compared before the cast, so null or another kind of object gives null.
 */
#include "objects/LockedTroop.h"

#include "core/BlockTypes.h"
#include "objects/Troop.h"

Troop* FindTroop(GameWorld& world, std::int32_t troopId)
{
    ActiveObject* object = world.FindObject(troopId);
    return object && object->TypeId() == BlockType::Troop ? dynamic_cast<Troop*>(object) : nullptr;
}
